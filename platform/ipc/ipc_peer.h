#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vantrel {

// The process at the other end of a local-service connection, as the kernel reported it when connecting.
struct IpcPeer
{
    qint64 pid = 0;
    uint uid = 0;
    // Clock ticks since boot at which the process started; with the pid it names one process for good.
    quint64 startTime = 0;
};

// Who may be at the other end of a connection.
struct IpcPeerRequirement
{
    // The installed program the peer must be running.
    QString executable;
    // The user the peer must run as; any user when none.
    std::optional<uint> uid;
    // The program must be owned by root and not writable by group or others. Only tests turn this off.
    bool executableMustBeRootOwned = true;
};

struct IpcPeerCheck
{
    // The peer's process id as the kernel gave it, 0 when it gave none.
    qint64 pid = 0;
    std::optional<IpcPeer> peer;
    // Why the peer was refused; empty when accepted.
    QString refusal;
};

// The process and user the kernel recorded for the peer of a connected Unix stream socket; none when it
// gave none.
struct IpcPeerCredentials
{
    qint64 pid = 0;
    uint uid = 0;
};
std::optional<IpcPeerCredentials> readIpcPeerCredentials(qintptr socket);

// Checks the peer of a connected Unix stream socket against the requirement.
IpcPeerCheck checkIpcPeer(qintptr socket, const IpcPeerRequirement& requirement);

// What a server checks of an accepted client before it reads a request, again before every request: the
// client's pid still names the process that connected (same start time), which still runs the installed
// program, is not traced, and holds its end of the connection itself with close-on-exec set, so the end
// was not carried over an exec from another program nor left behind for another process. The refusal, or
// none. Needs to read the client's /proc entries: root, or the client's own user.
std::optional<QString> recheckIpcClient(qintptr socket, const IpcPeer& peer, const IpcPeerRequirement& requirement);
// `checkIpcPeer`, then `recheckIpcClient`: what a server checks as it accepts a client.
IpcPeerCheck checkIpcClient(qintptr socket, const IpcPeerRequirement& requirement);

// Whether `path` is a regular file that the requirement lets a peer run; the refusal text when not.
std::optional<QString> untrustedExecutable(const QString& path, bool mustBeRootOwned);

} // namespace vantrel
