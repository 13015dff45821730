#pragma once

#include "core/kit/clock.h"
#include "platform/folder_watch/folder_node_watch.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// True when the path lies in a trash folder: a component ".Trash" or ".Trashes", a per-user trash of a
// volume (".Trash-<uid>"), or the user's home trash (`homeTrash`, "$XDG_DATA_HOME/Trash" by default).
bool isInTrash(const QString& path);
bool isInTrash(const QString& path, const QString& homeTrash);

// Whether `folder` holds a copy of the agent: its program, executable.
bool holdsAgent(const QString& folder);

// Notices when the agent's application folder leaves its place, or its program is replaced or removed inside
// it: thrown into a trash or removed with the package (uninstall), or replaced by an installer (relaunch the
// new copy).
class AppRemovalWatcher final
{
public:
    struct Verdict
    {
        enum class Kind { moved, stillInPlace, removed };
        Kind kind;
        // Where the folder is now, for `moved`.
        QString path;
        bool operator==(const Verdict&) const = default;
    };
    enum class AfterRemoval { uninstall, relaunchReplacement };
    using Handler = std::function<void(AfterRemoval)>;

    static constexpr std::chrono::seconds kInstallPollInterval {2};
    static constexpr std::chrono::seconds kLongestInstallWait {600};

    AppRemovalWatcher(QString originalPath, std::chrono::milliseconds settleDelay,
        std::function<bool()> installInProgress = isInstallInProgress, Clock* clock = &Clock::system());

    // Calls `handler` at most once, on this thread, after the first removal has settled. False when the
    // folder cannot be watched.
    bool startWatching(Handler handler);

    // The install marker exists.
    static bool isInstallInProgress();
    static Verdict removalVerdict(bool deleted, const QString& watched, const std::optional<QString>& current);

private:
    void handleChange(const FolderNodeWatch::Change& change);

    QString m_originalPath;
    // The folder's path with symlinks resolved, which is how the kernel reports where it is now.
    QString m_watchedPath;
    std::chrono::milliseconds m_settleDelay;
    std::function<bool()> m_installInProgress;
    Clock* m_clock;
    std::unique_ptr<FolderNodeWatch> m_watch;
    Handler m_handler;
};

} // namespace vantrel
