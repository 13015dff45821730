#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrel {

// The folder of reports that wait for upload: crash records that the fatal-signal handler left
// ("<time>-<pid>.crash") and captured events and spans ready to send ("<time>-<pid>-<n>.json"). Names
// start with the time in milliseconds, so name order is age order. At most `maxRecords` are kept.
class CrashRecordStore final
{
public:
    static constexpr int kMaxRecords = 10;

    explicit CrashRecordStore(QString dir, int maxRecords = kMaxRecords);

    const QString& dir() const { return m_dir; }

    // Creates the folder (owner only) when it is missing and drops the oldest records over the limit.
    bool prepare();
    // Stores a ready document, readable by the owner only, then keeps the limit.
    bool add(const QByteArray& document, qint64 nowMs);
    // Paths of the waiting records, oldest first.
    QStringList pending() const;
    void remove(const QString& path);

private:
    void prune();

    QString m_dir;
    int m_maxRecords;
    int m_nextNumber = 0;
};

} // namespace vantrel
