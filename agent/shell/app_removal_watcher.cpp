/*
 * Turns a change to the watched application folder into one decision, uninstall or relaunch.
 * startWatching arms the folder watch, handleChange drops events that are not a removal, and the
 * first that counts stops the watch and passes the handler to a coroutine. The coroutine waits for
 * the folder to settle and for a running install to end. The decision then rests on what the
 * original path holds at that moment, not on the event that began the wait.
 */
#include "agent/shell/app_removal_watcher.h"

#include "agent/shell/agent_paths.h"
#include "core/kit/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <qcorotask.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

QString homeTrashFolder()
{
    // An unset or relative XDG_DATA_HOME is passed over in favour of ~/.local/share.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    return (QDir::isAbsolutePath(dataHome) ? dataHome : QDir::homePath() + u"/.local/share"_s) + u"/Trash"_s;
}

QCoro::Task<> settleAndDecide(Clock* clock, std::chrono::milliseconds settleDelay,
    std::function<bool()> installInProgress, QString originalPath, AppRemovalWatcher::Handler handler)
{
    co_await clock->sleep(settleDelay);
    // Counts only the poll sleeps: at 2 seconds each and a limit of 600, the loop runs at most 300
    // times, then decides even if the install marker is still there.
    std::chrono::milliseconds waited {0};
    while (installInProgress() && waited < AppRemovalWatcher::kLongestInstallWait) {
        co_await clock->sleep(AppRemovalWatcher::kInstallPollInterval);
        waited += AppRemovalWatcher::kInstallPollInterval;
    }
    handler(holdsAgent(originalPath) ? AppRemovalWatcher::AfterRemoval::relaunchReplacement
                                     : AppRemovalWatcher::AfterRemoval::uninstall);
}

} // namespace

bool isInTrash(const QString& path)
{
    return isInTrash(path, homeTrashFolder());
}

bool isInTrash(const QString& path, const QString& homeTrash)
{
    static const QRegularExpression volumeTrash(u"^\\.Trash-[0-9]+$"_s);
    const QString clean = QDir::cleanPath(path);
    const QString trash = QDir::cleanPath(homeTrash);
    // An empty home trash must be skipped, since the prefix would shrink to "/" and match every
    // absolute path. The added slash keeps a sibling such as ".../Trash2" from passing as
    // ".../Trash".
    if (!homeTrash.isEmpty() && (clean == trash || clean.startsWith(trash + u'/')))
        return true;
    // Whole components are compared, so "/media/d/.Trash-1000/files/app" matches through its
    // second-to-last folders, while ".Trash-old" does not.
    const auto components = clean.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(components.begin(), components.end(), [](const QString& component) {
        return component == ".Trash"_L1 || component == ".Trashes"_L1 || volumeTrash.match(component).hasMatch();
    });
}

bool holdsAgent(const QString& folder)
{
    const QFileInfo program(folder + u'/' + QLatin1String(kAgentProgramName));
    return program.isFile() && program.isExecutable();
}

AppRemovalWatcher::AppRemovalWatcher(
    QString originalPath, std::chrono::milliseconds settleDelay, std::function<bool()> installInProgress, Clock* clock)
    : m_originalPath(QDir::cleanPath(originalPath))
    , m_settleDelay(settleDelay)
    , m_installInProgress(std::move(installInProgress))
    , m_clock(clock)
{ }

bool AppRemovalWatcher::startWatching(Handler handler)
{
    // canonicalFilePath() is empty for a path that does not exist, hence the fallback to the
    // cleaned original. With /opt/a linked to /srv/a, a later report of /srv/a then counts as
    // still in place.
    const QString canonical = QFileInfo(m_originalPath).canonicalFilePath();
    m_watchedPath = canonical.isEmpty() ? m_originalPath : canonical;
    m_handler = std::move(handler);
    m_watch = std::make_unique<FolderNodeWatch>();
    const auto onChange = [this](const FolderNodeWatch::Change& change) { handleChange(change); };
    if (m_watch->start(m_originalPath, onChange, QLatin1String(kAgentProgramName)))
        return true;
    m_watch.reset();
    return false;
}

bool AppRemovalWatcher::isInstallInProgress()
{
    return QFileInfo::exists(paths::installMarkerFile());
}

AppRemovalWatcher::Verdict AppRemovalWatcher::removalVerdict(
    bool deleted, const QString& watched, const std::optional<QString>& current)
{
    // A missing current path counts as removed, and a deletion wins over whatever path is reported
    // with it.
    if (!current || deleted)
        return {Verdict::Kind::removed, {}};
    const QString standardized = QDir::cleanPath(*current);
    if (standardized == watched)
        return {Verdict::Kind::stillInPlace, {}};
    if (isInTrash(standardized))
        return {Verdict::Kind::removed, {}};
    // A move to anywhere but a trash is ignored by handleChange, so the watch stays armed.
    return {Verdict::Kind::moved, standardized};
}

void AppRemovalWatcher::handleChange(const FolderNodeWatch::Change& change)
{
    // A package manager replaces or removes the program inside the folder and leaves the folder in place.
    if (!change.entryReplaced
        && removalVerdict(change.deleted, m_watchedPath, change.currentPath).kind != Verdict::Kind::removed)
        return;
    // Stopping the watch and emptying m_handler below keep the handler to a single call.
    m_watch->stop();
    // The task outlives this call and may outlive the watcher; it holds copies only.
    settleAndDecide(m_clock, m_settleDelay, m_installInProgress, m_originalPath, std::exchange(m_handler, {}));
}

} // namespace vantrel
