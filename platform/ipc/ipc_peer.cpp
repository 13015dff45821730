#include "platform/ipc/ipc_peer.h"

#include <QFile>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>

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

IpcPeerCheck checkIpcPeer(qintptr socket, const IpcPeerRequirement& requirement)
{
    const auto credentials = readIpcPeerCredentials(socket);
    if (!credentials)
        return {0, std::nullopt, QStringLiteral("no peer credentials")};
    const qint64 pid = credentials->pid;
    const uint uid = credentials->uid;
    const auto refuse = [pid](QString reason) { return IpcPeerCheck {pid, std::nullopt, std::move(reason)}; };

    if (requirement.uid && uid != *requirement.uid)
        return refuse(QStringLiteral("runs as user %1").arg(uid));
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

} // namespace vantrel
