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
constexpr uint32_t kParentEvents = IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

} // namespace

FolderNodeWatch::FolderNodeWatch() = default;

FolderNodeWatch::~FolderNodeWatch()
{
    stop();
}

bool FolderNodeWatch::start(const QString& folder, Handler onChange)
{
    stop();
    const QByteArray encoded = QFile::encodeName(folder);
    m_inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    m_folder = UniqueFd(::open(encoded.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_inotify || !m_folder || ::inotify_add_watch(m_inotify.get(), encoded.constData(), kFolderEvents) < 0) {
        stop();
        return false;
    }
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
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    m_inotify.reset();
    m_folder.reset();
    m_parentWatch = -1;
    m_onChange = {};
}

void FolderNodeWatch::watchParentOf(const QString& path)
{
    if (m_parentWatch >= 0)
        ::inotify_rm_watch(m_inotify.get(), m_parentWatch);
    const QFileInfo info(path);
    m_name = info.fileName();
    m_parentWatch = ::inotify_add_watch(m_inotify.get(), QFile::encodeName(info.path()).constData(), kParentEvents);
}

void FolderNodeWatch::readEvents()
{
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool deleted = false;
    bool relevant = false;
    for (;;) {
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
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                relevant = true;
            if (event->mask & IN_DELETE_SELF)
                deleted = true;
        }
    }
    if (!relevant || !m_onChange)
        return;
    struct stat status
    {
    };
    if (::fstat(m_folder.get(), &status) == 0 && status.st_nlink == 0)
        deleted = true;
    Change change {deleted, deleted ? std::nullopt : currentPath()};
    if (change.currentPath)
        watchParentOf(*change.currentPath);
    // The handler may stop or destroy this watch.
    const Handler handler = m_onChange;
    handler(change);
}

std::optional<QString> FolderNodeWatch::currentPath() const
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_folder.get());
    const auto length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
}

} // namespace vantrel
