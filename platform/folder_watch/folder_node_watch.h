#pragma once

#include "platform/posix/unique_fd.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>

class QSocketNotifier;

namespace vantrel {

// Watches one folder's own node, wherever it is moved, for being deleted, moved or renamed (inotify), and
// optionally one entry in it for being replaced or removed, as a package manager does when it updates the
// folder's files in place. The folder is held open by a path-only descriptor, which is how its current path
// is read after a move. Because that descriptor keeps a deleted folder's node alive, the kernel reports the
// deletion itself only later; the folder's parent is watched as well, so that removing it from there is seen
// at once.
class FolderNodeWatch final : public QObject
{
    Q_OBJECT

public:
    struct Change
    {
        // The folder no longer exists (no link to it is left).
        bool deleted = false;
        // Where the folder is now; none when that cannot be read.
        std::optional<QString> currentPath;
        // The watched entry's name no longer leads to the file it named at the start: another file took it,
        // or nothing has it.
        bool entryReplaced = false;
    };
    using Handler = std::function<void(const Change&)>;

    FolderNodeWatch();
    ~FolderNodeWatch() override;

    // False when the folder cannot be opened or watched; then nothing is reported. Changes arrive on the
    // calling thread's event loop, one call for each batch of events. `entry`, when given, is the name of a
    // file in the folder whose replacement is reported as well.
    bool start(const QString& folder, Handler onChange, const QString& entry = {});
    void stop();

private:
    void readEvents();
    std::optional<QString> currentPath() const;
    void watchParentOf(const QString& path);
    // The device and inode the entry's name leads to now; none when it leads nowhere.
    std::optional<std::pair<dev_t, ino_t>> entryIdentity() const;

    UniqueFd m_inotify;
    UniqueFd m_folder;
    int m_parentWatch = -1;
    QString m_name;
    QByteArray m_entry;
    std::optional<std::pair<dev_t, ino_t>> m_entryIdentity;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Handler m_onChange;
};

} // namespace vantrel
