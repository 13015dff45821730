/*
 * Keeps waiting reports as files in one folder and has no index beside it: pending() lists the
 * folder anew on each call, and the sorted names give the age order. prepare() and add() both end
 * in prune(), which relies on that order to drop the oldest first.
 */
#include "platform/crash_reports/crash_record_store.h"

#include "platform/files/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vantrel {

CrashRecordStore::CrashRecordStore(QString dir, int maxRecords)
    : m_dir(std::move(dir))
    , m_maxRecords(maxRecords)
{ }

bool CrashRecordStore::prepare()
{
    if (m_dir.isEmpty())
        return false;
    if (!QFileInfo(m_dir).isDir() && !files::makeFolders(m_dir, 0700, 0755))
        return false;
    prune();
    return true;
}

bool CrashRecordStore::add(const QByteArray& document, qint64 nowMs)
{
    if (m_dir.isEmpty())
        return false;
    // Padding the time to 13 digits makes text order equal time order. The process id and the
    // counter keep apart records written in the same millisecond.
    const QString name
        = QStringLiteral("%1-%2-%3").arg(nowMs, 13, 10, QLatin1Char('0')).arg(::getpid()).arg(m_nextNumber++);
    // Owner-only from the first byte; the final name appears only once the text is complete.
    if (!files::writeFileAtomically(m_dir + QLatin1Char('/') + name + QStringLiteral(".json"), document, 0600))
        return false;
    prune();
    return true;
}

QStringList CrashRecordStore::pending() const
{
    const QDir dir(m_dir);
    QStringList paths;
    for (const QString& name : dir.entryList(
             {QStringLiteral("*.crash"), QStringLiteral("*.json")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

void CrashRecordStore::remove(const QString& path)
{
    QFile::remove(path);
}

void CrashRecordStore::prune()
{
    const QStringList paths = pending();
    // With 12 records and a limit of 10 the first two go; below the limit the signed bound is
    // negative and nothing is removed.
    for (qsizetype i = 0; i < paths.size() - m_maxRecords; ++i)
        QFile::remove(paths.at(i));
}

} // namespace vantrel
