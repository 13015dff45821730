#pragma once

#include "platform/posix/unique_fd.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace vantrel {

// Watches one folder's own node, wherever it is moved, for being deleted, moved or renamed (inotify).
// The folder is held open by a path-only descriptor, which is how its current path is read after a move.
// Because that descriptor keeps a deleted folder's node alive, the kernel reports the deletion itself only
// later; the folder's parent is watched as well, so that removing it from there is seen at once.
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
    };
    using Handler = std::function<void(const Change&)>;

    FolderNodeWatch();
    ~FolderNodeWatch() override;

    // False when the folder cannot be opened or watched; then nothing is reported. Changes arrive on the
    // calling thread's event loop, one call for each batch of events.
    bool start(const QString& folder, Handler onChange);
    void stop();

private:
    void readEvents();
    std::optional<QString> currentPath() const;
    void watchParentOf(const QString& path);

    UniqueFd m_inotify;
    UniqueFd m_folder;
    int m_parentWatch = -1;
    QString m_name;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Handler m_onChange;
};

} // namespace vantrel
