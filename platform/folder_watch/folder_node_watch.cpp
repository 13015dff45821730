/*
 * Follows one folder through inotify and tells a handler when it is deleted, moved or renamed, or
 * when a chosen entry in it is replaced. start() holds the folder by a descriptor and puts watches
 * on it and on its parent. readEvents() drains the queue, reduces the batch to a few flags and
 * makes at most one handler call. After a move the path is read back through the descriptor and
 * the parent watch is set anew. stop() brings the object back to its unstarted state.
 */
#include "platform/folder_watch/folder_node_watch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// A file replaced by a rename over it, written anew or removed.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
// IN_ONLYDIR is a condition on adding the watch, not an event: adding fails when the path is not a
// folder.
constexpr uint32_t kParentEvents = IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

} // namespace

FolderNodeWatch::FolderNodeWatch() = default;

FolderNodeWatch::~FolderNodeWatch()
{
    stop();
}

bool FolderNodeWatch::start(const QString& folder, Handler onChange, const QString& entry)
{
    stop();
    const QByteArray encoded = QFile::encodeName(folder);
    m_inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    m_folder = UniqueFd(::open(encoded.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const uint32_t events = kFolderEvents | (entry.isEmpty() ? 0 : kEntryEvents);
    if (!m_inotify || !m_folder || ::inotify_add_watch(m_inotify.get(), encoded.constData(), events) < 0) {
        stop();
        return false;
    }
    m_entry = QFile::encodeName(entry);
    // Taken after the watch was added: a replacement between the two is already in this baseline,
    // so its queued event compares equal later, and one after this line leaves an event to act on.
    m_entryIdentity = entryIdentity();
    watchParentOf(folder);
    m_onChange = std::move(onChange);
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderNodeWatch::readEvents);
    return true;
}

void FolderNodeWatch::stop()
{
    // A change handler may stop the watch while the notifier is delivering that change.
    if (m_notifier) {
        // Disabled before the descriptor is closed below, so that the notifier does not poll a
        // closed or reused descriptor number.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    m_inotify.reset();
    m_folder.reset();
    m_parentWatch = -1;
    m_entry.clear();
    m_entryIdentity.reset();
    m_onChange = {};
}

void FolderNodeWatch::watchParentOf(const QString& path)
{
    if (m_parentWatch >= 0)
        ::inotify_rm_watch(m_inotify.get(), m_parentWatch);
    const QFileInfo info(path);
    m_name = info.fileName();
    // A failure leaves -1 and start() still succeeds; the folder's own watch then carries on
    // alone.
    m_parentWatch = ::inotify_add_watch(m_inotify.get(), QFile::encodeName(info.path()).constData(), kParentEvents);
}

void FolderNodeWatch::readEvents()
{
    // Room for 16 events with the longest names. inotify refuses a read whose buffer cannot hold
    // the next event, and the events are read in place, hence the alignment.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool deleted = false;
    bool relevant = false;
    bool entryTouched = false;
    for (;;) {
        // The descriptor does not block, so the loop ends when the queue is empty and a burst
        // becomes one change.
        const auto length = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->wd == m_parentWatch) {
                // Only entries named like the folder concern it; a new name is judged by its current path.
                if (event->len > 0 && QFile::decodeName(event->name) == m_name)
                    relevant = true;
                continue;
            }
            // Named events on the folder's own watch concern its entries; only the watched one matters.
            if (event->len > 0) {
                if (!m_entry.isEmpty() && m_entry == event->name)
                    entryTouched = true;
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                relevant = true;
            if (event->mask & IN_DELETE_SELF)
                deleted = true;
        }
    }
    // Judged after the whole batch, so a removal followed by a new file counts by its outcome. The
    // baseline stays that of start(): once replaced, the entry is reported again whenever it is
    // touched while its identity differs.
    const bool entryReplaced = entryTouched && entryIdentity() != m_entryIdentity;
    if ((!relevant && !entryReplaced) || !m_onChange)
        return;
    struct stat status
    {
    };
    if (::fstat(m_folder.get(), &status) == 0 && status.st_nlink == 0)
        deleted = true;
    // For a deleted folder the /proc link reads as the old path with " (deleted)" added, so no
    // path is asked for.
    Change change {deleted, deleted ? std::nullopt : currentPath(), entryReplaced};
    if (change.currentPath)
        watchParentOf(*change.currentPath);
    // The handler may stop or destroy this watch.
    const Handler handler = m_onChange;
    handler(change);
}

std::optional<std::pair<dev_t, ino_t>> FolderNodeWatch::entryIdentity() const
{
    struct stat status
    {
    };
    // Looked up from the held descriptor, so it still finds the entry after the folder has moved.
    // A symlink counts as itself, not as its target.
    if (m_entry.isEmpty() || ::fstatat(m_folder.get(), m_entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return std::pair {status.st_dev, status.st_ino};
}

std::optional<QString> FolderNodeWatch::currentPath() const
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_folder.get());
    const auto length = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink() cuts a long path without an error, so a result that fills the buffer may be
    // incomplete and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
}

} // namespace vantrel
