/*
 * Chooses where log lines end up and formats them for that place: structured fields for journald,
 * or one prefixed text line on stderr. Both sinks map levels to syslog priorities through the same
 * function.
 */
#include "platform/logging/journald_log_sink.h"

#include "core/kit/identifiers.h"

#include <QFileInfo>

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>

namespace vantrel {

namespace {

int priorityOf(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::error:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}

class JournaldLogSink final : public LogSink
{
public:
    void write(LogLevel level, const QString& category, const QString& message) override
    {
        const QByteArray text = message.toUtf8();
        const QByteArray cat = category.toUtf8();
        // The message goes in as an argument, so percent signs in it stay literal; the null
        // pointer ends the field list.
        sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%i", priorityOf(level), "VANTREL_SUBSYSTEM=%s",
                        ids::kLogSubsystem, "VANTREL_CATEGORY=%s", cat.constData(), nullptr);
    }
};

class StderrLogSink final : public LogSink
{
public:
    void write(LogLevel level, const QString& category, const QString& message) override
    {
        // An error "down" in category "net" becomes "<3>[net] down". Category and message are
        // filled in together, so a "%3" inside the category is not replaced.
        const QByteArray line = QStringLiteral("<%1>[%2] %3\n").arg(priorityOf(level)).arg(category, message).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
};

} // namespace

std::shared_ptr<LogSink> makeSystemLogSink()
{
    if (QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket")))
        return std::make_shared<JournaldLogSink>();
    return std::make_shared<StderrLogSink>();
}

} // namespace vantrel
