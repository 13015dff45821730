#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace vantrel {

enum class LogLevel { debug, info, notice, error };

// Where log lines go. The process has one sink: journald when it runs, stderr otherwise; tests install
// a MemoryLogSink.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, const QString& category, const QString& message) = 0;
};

void setLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> logSink();

// A log category of the product's subsystem. Messages are written exactly as given.
class Logger final
{
public:
    explicit Logger(QString category) : m_category(std::move(category)) {}

    void debug(const QString& message) const { write(LogLevel::debug, message); }
    void info(const QString& message) const { write(LogLevel::info, message); }
    // The default level: milestones.
    void notice(const QString& message) const { write(LogLevel::notice, message); }
    void error(const QString& message) const { write(LogLevel::error, message); }
    void write(LogLevel level, const QString& message) const;

    const QString& category() const { return m_category; }

private:
    QString m_category;
};

class MemoryLogSink final : public LogSink
{
public:
    struct Entry
    {
        LogLevel level;
        QString category;
        QString message;
    };

    void write(LogLevel level, const QString& category, const QString& message) override;
    QList<Entry> entries() const;
    QStringList messages() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
};

} // namespace vantrel
