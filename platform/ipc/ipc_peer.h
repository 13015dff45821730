#pragma once

#include "platform/accounts/login_sessions.h"
#include "platform/posix/unique_fd.h"

#include <QString>
#include <QtGlobal>

#include <memory>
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
    // When set, a peer's user other than root must have a login session.
    std::shared_ptr<const LoginSessions> loginSessions;
    // A client with more descriptor slots is refused unread, which bounds what checking one costs. A real
    // agent holds a few dozen.
    int maxCheckedDescriptors = 65536;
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

// Why the requirement refuses any process of `uid`: another user than the one required, or a user without a
// login session. Cheap: the first thing a server asks of a new client.
std::optional<QString> refusedUser(uint uid, const IpcPeerRequirement& requirement);

// A handle on a client's process (a pidfd) that tells when the process has exited, whatever process its pid
// names afterwards.
class IpcPeerProcess final
{
public:
    explicit IpcPeerProcess(UniqueFd pidfd)
        : m_pidfd(std::move(pidfd))
    { }

    bool hasExited() const;

private:
    UniqueFd m_pidfd;
};

struct IpcClientCheck
{
    IpcPeerCheck check;
    // None where the kernel gives no pidfd; the start time then tells the process apart.
    std::shared_ptr<const IpcPeerProcess> process;
};

// What a server checks of a client as it accepts it, before it reads any of its bytes: the peer check, then
// that the process connected is the one checked (its pidfd, or its start time), is not traced, and holds its
// end of the connection itself with close-on-exec set, so the end was not carried over an exec from another
// program nor left behind for another process. That last part reads every descriptor of the client, which
// takes long for one holding many: run it off any thread that others wait on. A client with more slots than
// the requirement's `maxCheckedDescriptors` is refused unread. Needs to read the client's /proc entries: root,
// or the client's own user.
IpcClientCheck checkIpcClient(qintptr socket, const IpcPeerRequirement& requirement);

// What a server checks again before each request, cheaply: the user may still be served, and the process
// accepted still runs (same pidfd or start time), still runs the installed program and is not traced. The
// refusal, or none.
std::optional<QString> recheckIpcClient(
    const IpcPeer& peer, const IpcPeerProcess* process, const IpcPeerRequirement& requirement);

// Whether `path` is a regular file that the requirement lets a peer run; the refusal text when not.
std::optional<QString> untrustedExecutable(const QString& path, bool mustBeRootOwned);

} // namespace vantrel
