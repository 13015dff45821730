#pragma once

#include <QString>

#include <functional>
#include <optional>

struct mnl_socket;
struct nlmsghdr;

namespace vantrel {

struct NetlinkError
{
    int code = 0; // errno value
    QString text; // its description, with the kernel's extended message when it gave one
};

// One rtnetlink socket in the calling thread's network namespace. Every message handed to a handler has
// passed the length checks; handlers still validate each attribute they read.
class NetlinkSocket final
{
public:
    using MessageHandler = std::function<void(const nlmsghdr*)>;

    // `groups`: the legacy multicast groups (RTMGRP_*) to receive change notifications from; 0 for a
    // socket that only sends requests.
    explicit NetlinkSocket(unsigned groups = 0);
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool isOpen() const { return m_socket != nullptr; }
    const QString& openError() const { return m_openError; }
    int fd() const;

    // Sends `message` asking for an acknowledgement and waits for it. Answers none when the kernel
    // accepted it. Replies other than the acknowledgement go to `onReply` when given.
    std::optional<NetlinkError> request(nlmsghdr* message, const MessageHandler& onReply = {});
    // Sends a dump request and passes each message of the answer to `onMessage`.
    std::optional<NetlinkError> dump(nlmsghdr* message, const MessageHandler& onMessage);

    enum class DrainResult { drained, overflowed, failed };
    // Reads the notifications queued on a group socket without blocking. `overflowed` means some were
    // lost and the caller must read the state afresh.
    DrainResult drain(const MessageHandler& onMessage);

private:
    std::optional<NetlinkError> exchange(nlmsghdr* message, const MessageHandler& onMessage);

    mnl_socket* m_socket = nullptr;
    int m_openErrno = 0;
    QString m_openError;
    unsigned m_portId = 0;
    unsigned m_sequence = 0;
};

} // namespace vantrel
