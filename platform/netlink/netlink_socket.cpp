/*
 * Runs rtnetlink requests and dumps and reads change notifications through libmnl. Requests and
 * dumps differ in their flags and share one path, which numbers the message, sends it and feeds
 * each received datagram to the callbacks until a control handler ends the exchange. Draining a
 * group socket runs the same callbacks without the sequence check. The state struct carries the
 * handler into the C callbacks and the error out. A constructor that fails leaves no socket but
 * keeps its errno, which later exchanges return.
 */
#include "platform/netlink/netlink_socket.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// The kernel answers rtnetlink requests synchronously; this only guards against a wedged socket.
constexpr int kReplyTimeoutSeconds = 5;
// Large enough for any single dump datagram the kernel sends.
constexpr size_t kReceiveBufferSize = 32768;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One state serves all datagrams of a call. `error` stays 0 unless a handler stored a code, which
// tells such a failure from one that libmnl reports through errno.
struct ExchangeState
{
    const NetlinkSocket::MessageHandler* onMessage = nullptr;
    int error = 0;
    QString kernelMessage;
};

// An empty handler is skipped because calling an empty std::function throws. MNL_CB_OK keeps the
// run going, so data messages do not end an exchange.
int onData(const nlmsghdr* message, void* data)
{
    auto* state = static_cast<ExchangeState*>(data);
    if (state->onMessage && *state->onMessage)
        (*state->onMessage)(message);
    return MNL_CB_OK;
}

// Attributes of other types, and text without its terminating NUL, are passed over: the numeric
// error still reaches the caller without them.
int onExtendedAckAttribute(const nlattr* attribute, void* data)
{
    if (mnl_attr_get_type(attribute) == NLMSGERR_ATTR_MSG && mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) >= 0)
        static_cast<ExchangeState*>(data)->kernelMessage = QString::fromUtf8(mnl_attr_get_str(attribute));
    return MNL_CB_OK;
}

// An acknowledgement is an NLMSG_ERROR message with code 0 and stops the run as a success. Any
// other code is stored before the attributes are looked at, so malformed ones can cost the text
// but not the code.
int onError(const nlmsghdr* message, void* data)
{
    auto* state = static_cast<ExchangeState*>(data);
    const size_t payloadLength = mnl_nlmsg_get_payload_len(message);
    if (payloadLength < sizeof(nlmsgerr)) {
        state->error = EBADMSG;
        return MNL_CB_ERROR;
    }
    const auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
    if (error->error == 0)
        return MNL_CB_STOP;
    // Some kernels report positive codes; never let a zero through as success here.
    state->error = error->error < 0 ? -error->error : error->error;
    if (message->nlmsg_flags & NLM_F_ACK_TLVS) {
        // The attributes follow the nlmsgerr and, unless capped, the echoed payload of the
        // request. The nlmsgerr already holds the request's header, so only the rest is added: a
        // 32-byte request gives 20 + 32 - 16 = 36, a capped one 20.
        size_t offset = sizeof(nlmsgerr);
        if (!(message->nlmsg_flags & NLM_F_CAPPED)) {
            // A shorter length would wrap the unsigned subtraction below.
            if (error->msg.nlmsg_len < sizeof(nlmsghdr))
                return MNL_CB_ERROR;
            offset += error->msg.nlmsg_len - sizeof(nlmsghdr);
        }
        if (offset < payloadLength)
            mnl_attr_parse(message, static_cast<unsigned>(offset), onExtendedAckAttribute, state);
    }
    return MNL_CB_ERROR;
}

int onDone(const nlmsghdr* message, void* data)
{
    // A dump that failed part-way ends with NLMSG_DONE carrying the negative error code.
    if (mnl_nlmsg_get_payload_len(message) >= sizeof(int)) {
        // Copied, so the read does not depend on the payload's alignment. A code of -105 is stored
        // as 105; zero ends the dump as a success, as does a missing code.
        int code = 0;
        std::memcpy(&code, mnl_nlmsg_get_payload(message), sizeof(code));
        if (code < 0) {
            static_cast<ExchangeState*>(data)->error = -code;
            return MNL_CB_ERROR;
        }
    }
    return MNL_CB_STOP;
}

int onNoop(const nlmsghdr*, void*)
{
    return MNL_CB_OK;
}

// Indexed by message type; types from NLMSG_MIN_TYPE up go to `onData`. Filling with `onNoop`
// first lets the other control types pass without ending the run.
constexpr std::array<mnl_cb_t, NLMSG_MIN_TYPE> kControlHandlers = [] {
    std::array<mnl_cb_t, NLMSG_MIN_TYPE> handlers {};
    handlers.fill(onNoop);
    handlers[NLMSG_ERROR] = onError;
    handlers[NLMSG_DONE] = onDone;
    return handlers;
}();

// Gives MNL_CB_STOP at the end of an exchange, a positive value when more datagrams are needed and
// a negative one on failure. libmnl skips the sequence or port check when given 0.
int runCallbacks(
    const std::vector<char>& buffer, ssize_t length, unsigned sequence, unsigned portId, ExchangeState& state)
{
    return mnl_cb_run2(buffer.data(), static_cast<size_t>(length), sequence, portId, onData, &state,
        const_cast<mnl_cb_t*>(kControlHandlers.data()), kControlHandlers.size());
}

} // namespace

NetlinkSocket::NetlinkSocket(unsigned groups)
{
    mnl_socket* socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
    if (!socket) {
        m_openErrno = errno;
        m_openError = errnoText(errno);
        return;
    }
    int on = 1;
    // Best effort: older kernels lack these, and only the error texts get poorer without them.
    mnl_socket_setsockopt(socket, NETLINK_CAP_ACK, &on, sizeof(on));
    mnl_socket_setsockopt(socket, NETLINK_EXT_ACK, &on, sizeof(on));
    // A request socket blocks for at most the timeout per receive. A group socket does not block,
    // and the resulting EAGAIN tells `drain` that the queue is empty.
    if (groups == 0) {
        const timeval timeout {kReplyTimeoutSeconds, 0};
        setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    } else {
        const int fd = mnl_socket_get_fd(socket);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (mnl_socket_bind(socket, groups, MNL_SOCKET_AUTOPID) < 0) {
        // Saved before closing the socket, which may change errno.
        m_openErrno = errno;
        m_openError = errnoText(errno);
        mnl_socket_close(socket);
        return;
    }
    // Set only after the bind, so a non-null pointer means a usable socket. The automatic port id
    // is not known earlier either.
    m_socket = socket;
    m_portId = mnl_socket_get_portid(socket);
}

NetlinkSocket::~NetlinkSocket()
{
    if (m_socket)
        mnl_socket_close(m_socket);
}

int NetlinkSocket::fd() const
{
    return m_socket ? mnl_socket_get_fd(m_socket) : -1;
}

std::optional<NetlinkError> NetlinkSocket::request(nlmsghdr* message, const MessageHandler& onReply)
{
    // Without this flag a successful change would bring no answer, and the exchange would wait
    // until the timeout.
    message->nlmsg_flags |= NLM_F_ACK;
    return exchange(message, onReply);
}

std::optional<NetlinkError> NetlinkSocket::dump(nlmsghdr* message, const MessageHandler& onMessage)
{
    message->nlmsg_flags |= NLM_F_DUMP;
    return exchange(message, onMessage);
}

std::optional<NetlinkError> NetlinkSocket::exchange(nlmsghdr* message, const MessageHandler& onMessage)
{
    if (!m_socket)
        return NetlinkError {m_openErrno, m_openError};
    // A fresh number per exchange lets libmnl reject an answer that belongs to another request.
    message->nlmsg_seq = ++m_sequence;
    message->nlmsg_pid = 0;
    if (mnl_socket_sendto(m_socket, message, message->nlmsg_len) < 0)
        return NetlinkError {errno, errnoText(errno)};

    std::vector<char> buffer(kReceiveBufferSize);
    ExchangeState state {&onMessage};
    for (;;) {
        const ssize_t length = mnl_socket_recvfrom(m_socket, buffer.data(), buffer.size());
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return NetlinkError {errno, errnoText(errno)};
        }
        // MNL_CB_OK means that the datagram held no final message, as in a dump spread over
        // several, so the loop receives again.
        const int result = runCallbacks(buffer, length, message->nlmsg_seq, m_portId, state);
        if (result == MNL_CB_STOP)
            return std::nullopt;
        if (result < 0) {
            // Without a code from the handlers, the failure came from libmnl's own checks, which
            // set errno.
            const int error = state.error != 0 ? state.error : errno;
            QString text = errnoText(error);
            if (!state.kernelMessage.isEmpty())
                text += u" (%1)"_s.arg(state.kernelMessage);
            return NetlinkError {error, text};
        }
    }
}

NetlinkSocket::DrainResult NetlinkSocket::drain(const MessageHandler& onMessage)
{
    if (!m_socket)
        return DrainResult::failed;
    std::vector<char> buffer(kReceiveBufferSize);
    ExchangeState state {&onMessage};
    for (;;) {
        const ssize_t length = mnl_socket_recvfrom(m_socket, buffer.data(), buffer.size());
        if (length < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return DrainResult::drained;
            if (errno == EINTR)
                continue;
            // ENOBUFS reports that the receive queue overflowed and notifications were dropped.
            return errno == ENOBUFS ? DrainResult::overflowed : DrainResult::failed;
        }
        // Notifications carry no sequence of ours; a malformed datagram is skipped as a whole.
        runCallbacks(buffer, length, 0, 0, state);
    }
}

} // namespace vantrel
