#include "platform/ipc/ipc_peer.h"

#include "platform/posix/unique_fd.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Linux 6.5; the C library of older systems does not name it yet.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace vantrel {

namespace {

QByteArray procPath(qint64 pid, const char* entry)
{
    return "/proc/" + QByteArray::number(pid) + '/' + entry;
}

// Field 22 of /proc/<pid>/stat, counted after the command name, which may itself hold blanks and ')'.
std::optional<quint64> processStartTime(qint64 pid)
{
    QFile file(QString::fromLatin1(procPath(pid, "stat")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name start at field 3 ("state"); field 22 is index 19.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

// argv[0] of the process: a root process's own word, used only where its executable link is closed to us.
QByteArray processArgv0(qint64 pid)
{
    QFile file(QString::fromLatin1(procPath(pid, "cmdline")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray cmdline = file.read(4096);
    return cmdline.left(cmdline.indexOf('\0'));
}

std::optional<QString> runsExecutable(qint64 pid, uint uid, const IpcPeerRequirement& requirement)
{
    const QByteArray wanted = QFile::encodeName(requirement.executable);
    struct stat installed
    {
    };
    if (::stat(wanted.constData(), &installed) != 0)
        return QStringLiteral("the installed program is missing");
    struct stat running
    {
    };
    if (::stat(procPath(pid, "exe").constData(), &running) == 0) {
        if (running.st_dev != installed.st_dev || running.st_ino != installed.st_ino)
            return QStringLiteral("runs another program");
        return std::nullopt;
    }
    // An unprivileged process may not follow a root process's executable link; for a root peer, whose
    // identity the uid already vouches for, its own argv[0] tells the programs apart.
    if ((errno == EACCES || errno == EPERM) && uid == 0 && processArgv0(pid) == wanted)
        return std::nullopt;
    return QStringLiteral("runs another program");
}

struct ProcessStatus
{
    bool traced = true;
    // Size of the descriptor table: at least one more than the highest descriptor.
    qint64 descriptorSlots = 0;
};

// From /proc/<pid>/status; an unreadable one counts as traced.
ProcessStatus processStatus(qint64 pid)
{
    QFile file(QString::fromLatin1(procPath(pid, "status")));
    ProcessStatus status;
    if (!file.open(QIODevice::ReadOnly))
        return status;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("FDSize:"))
            status.descriptorSlots = line.mid(7).trimmed().toLongLong();
        else if (line.startsWith("TracerPid:"))
            status.traced = line.mid(10).trimmed() != "0";
    }
    return status;
}

// A pidfd of the process that connected: from the socket where the kernel records it (Linux 6.5), else opened
// by the pid it reported. None when the process is gone, or the kernel has no pidfds.
UniqueFd openPeerProcess(int socket, qint64 pid)
{
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0)
        return UniqueFd(pidfd);
    // Through syscall(): the C library's declaration of Debian 12 cannot be called from C++.
    return UniqueFd(int(::syscall(SYS_pidfd_open, pid_t(pid), 0u)));
}

// The inode of the other end of a connected Unix socket, from the kernel's socket diagnostics.
std::optional<quint32> peerSocketInode(int socket)
{
    struct stat own
    {
    };
    if (::fstat(socket, &own) != 0 || !S_ISSOCK(own.st_mode))
        return std::nullopt;
    const UniqueFd diagnostics(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diagnostics)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        unix_diag_req request;
    } query {};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = ~0u;
    query.request.udiag_ino = static_cast<__u32>(own.st_ino);
    query.request.udiag_show = UDIAG_SHOW_PEER;
    // No cookie: the socket is named by its inode alone.
    query.request.udiag_cookie[0] = ~0u;
    query.request.udiag_cookie[1] = ~0u;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diagnostics.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        != static_cast<ssize_t>(sizeof query))
        return std::nullopt;
    // The kernel answers inside the send, so the reply is already waiting.
    alignas(nlmsghdr) char buffer[4096];
    ssize_t length;
    do {
        length = ::recv(diagnostics.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    } while (length < 0 && errno == EINTR);
    if (length <= 0)
        return std::nullopt;
    int left = static_cast<int>(length);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            return std::nullopt;
        const auto* reply = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
        if (reply->udiag_ino != own.st_ino)
            continue;
        int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
        for (auto* attribute = reinterpret_cast<const rtattr*>(reply + 1); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(__u32)) {
                __u32 peer = 0;
                std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
                return peer;
            }
        }
    }
    return std::nullopt;
}

bool isCloseOnExec(qint64 pid, const char* fd)
{
    QFile file(QString::fromLatin1(procPath(pid, "fdinfo/") + fd));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("flags:")) {
            bool ok = false;
            const qulonglong flags = line.mid(6).trimmed().toULongLong(&ok, 8);
            return ok && (flags & O_CLOEXEC);
        }
    }
    return false;
}

// Whether the process holds the socket `inode` of the socket file system `device` itself, close-on-exec at every
// descriptor: an end that was open across an exec came from the program that ran before it. Each descriptor is
// looked at through its link without reading the path it names, which can be long.
std::optional<QString> holdingRefusal(qint64 pid, dev_t device, quint32 inode)
{
    DIR* folder = ::opendir(procPath(pid, "fd").constData());
    if (!folder)
        return QStringLiteral("its descriptors cannot be read");
    const int descriptors = ::dirfd(folder);
    bool held = false;
    bool carried = false;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat target
        {
        };
        if (::fstatat(descriptors, entry->d_name, &target, 0) != 0 || !S_ISSOCK(target.st_mode)
            || target.st_dev != device || target.st_ino != inode)
            continue;
        held = true;
        carried = carried || !isCloseOnExec(pid, entry->d_name);
    }
    ::closedir(folder);
    if (!held)
        return QStringLiteral("another process holds its end of the connection");
    if (carried)
        return QStringLiteral("its end of the connection was opened before its program ran");
    return std::nullopt;
}

} // namespace

std::optional<QString> untrustedExecutable(const QString& path, bool mustBeRootOwned)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("the installed program is missing");
    if (mustBeRootOwned && (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH))))
        return QStringLiteral("the installed program is not owned by root or is writable by others");
    return std::nullopt;
}

std::optional<IpcPeerCredentials> readIpcPeerCredentials(qintptr socket)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return IpcPeerCredentials {credentials.pid, credentials.uid};
}

std::optional<QString> refusedUser(uint uid, const IpcPeerRequirement& requirement)
{
    if (requirement.uid && uid != *requirement.uid)
        return QStringLiteral("runs as user %1").arg(uid);
    if (requirement.loginSessions && uid != 0 && !requirement.loginSessions->hasSession(uid))
        return QStringLiteral("the user has no login session");
    return std::nullopt;
}

IpcPeerCheck checkIpcPeer(qintptr socket, const IpcPeerRequirement& requirement)
{
    const auto credentials = readIpcPeerCredentials(socket);
    if (!credentials)
        return {0, std::nullopt, QStringLiteral("no peer credentials")};
    const qint64 pid = credentials->pid;
    const uint uid = credentials->uid;
    const auto refuse = [pid](QString reason) { return IpcPeerCheck {pid, std::nullopt, std::move(reason)}; };

    if (auto refusal = refusedUser(uid, requirement))
        return refuse(*refusal);
    if (auto refusal = untrustedExecutable(requirement.executable, requirement.executableMustBeRootOwned))
        return refuse(*refusal);

    // The start time read before and after the executable check shows the pid still names one process.
    const auto startedBefore = processStartTime(pid);
    if (!startedBefore)
        return refuse(QStringLiteral("the process is gone"));
    if (auto refusal = runsExecutable(pid, uid, requirement))
        return refuse(*refusal);
    if (processStartTime(pid) != startedBefore)
        return refuse(QStringLiteral("the process is gone"));
    return {pid, IpcPeer {pid, uid, *startedBefore}, QString()};
}

bool IpcPeerProcess::hasExited() const
{
    pollfd exited {m_pidfd.get(), POLLIN, 0};
    return ::poll(&exited, 1, 0) != 0;
}

IpcClientCheck checkIpcClient(qintptr socket, const IpcPeerRequirement& requirement)
{
    const auto credentials = readIpcPeerCredentials(socket);
    if (!credentials)
        return {{0, std::nullopt, QStringLiteral("no peer credentials")}, nullptr};
    UniqueFd pidfd = openPeerProcess(int(socket), credentials->pid);
    if (!pidfd && errno == ESRCH)
        return {{credentials->pid, std::nullopt, QStringLiteral("the process is gone")}, nullptr};
    auto process = pidfd ? std::make_shared<const IpcPeerProcess>(std::move(pidfd)) : nullptr;
    IpcPeerCheck check = checkIpcPeer(socket, requirement);
    if (!check.peer)
        return {std::move(check), nullptr};
    const auto refuse = [&check](QString reason) {
        return IpcClientCheck {{check.pid, std::nullopt, std::move(reason)}, nullptr};
    };
    // From here on the process is the one whose start time the peer check read, while it has not exited.
    const IpcPeer& peer = *check.peer;
    if (process && process->hasExited())
        return refuse(QStringLiteral("the process is gone"));
    const ProcessStatus status = processStatus(peer.pid);
    if (status.traced)
        return refuse(QStringLiteral("the process is traced"));
    if (status.descriptorSlots > requirement.maxCheckedDescriptors)
        return refuse(QStringLiteral("it holds too many descriptors"));
    struct stat own
    {
    };
    const auto peerEnd = ::fstat(int(socket), &own) == 0 ? peerSocketInode(int(socket)) : std::nullopt;
    if (!peerEnd)
        return refuse(QStringLiteral("the connection's other end is unknown"));
    if (auto refusal = holdingRefusal(peer.pid, own.st_dev, *peerEnd))
        return refuse(*refusal);
    if (process ? process->hasExited() : processStartTime(peer.pid) != peer.startTime)
        return refuse(QStringLiteral("the process is gone"));
    return {std::move(check), std::move(process)};
}

std::optional<QString> recheckIpcClient(
    const IpcPeer& peer, const IpcPeerProcess* process, const IpcPeerRequirement& requirement)
{
    if (auto refusal = refusedUser(peer.uid, requirement))
        return refusal;
    // Every answer below is about the process only while it is still the one accepted.
    const auto stillRuns
        = [&] { return process ? !process->hasExited() : processStartTime(peer.pid) == peer.startTime; };
    if (!stillRuns())
        return QStringLiteral("the process is gone");
    if (auto refusal = runsExecutable(peer.pid, peer.uid, requirement))
        return refusal;
    if (processStatus(peer.pid).traced)
        return QStringLiteral("the process is traced");
    if (!stillRuns())
        return QStringLiteral("the process is gone");
    return std::nullopt;
}

} // namespace vantrel
