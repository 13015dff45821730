/*
 * Connected, non-blocking UDP sockets whose answers arrive through the Qt event loop. The
 * connector builds the address, makes the socket, marks it and connects it, in that order, and
 * hands the descriptor to a connection object. That object sends directly and waits for one
 * datagram per receiveMessage call, with a socket notifier that is switched on for the wait and
 * off again before the handler runs.
 */
#include "platform/logging/logger.h"
#include "platform/posix/unique_fd.h"
#include "platform/udp_connection/udp_connection.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vantrel {

namespace {

// Larger than any UDP payload, so an answer is never cut short.
constexpr std::size_t kReceiveBufferLength = 0x10000;

const Logger& udpLog()
{
    static const Logger log(QStringLiteral("dns"));
    return log;
}

class LinuxUDPConnection final : public UDPConnection
{
public:
    explicit LinuxUDPConnection(UniqueFd fd)
        : m_fd(std::move(fd))
    { }

    // Retries only when a signal interrupts the call. The socket does not block, so a full send
    // buffer is reported as false rather than waited for.
    bool send(std::span<const std::uint8_t> message) override
    {
        ssize_t sent = 0;
        do {
            sent = ::send(m_fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent == static_cast<ssize_t>(message.size());
    }

    void receiveMessage(std::function<void(std::optional<std::vector<std::uint8_t>>)> onMessage) override
    {
        // One handler is held at a time: a second call before a datagram arrives replaces the
        // first handler, which then never runs.
        m_onMessage = std::move(onMessage);
        if (!m_notifier) {
            // Made on the first receive and reused afterwards. It belongs to the calling thread,
            // which needs a running event loop for datagrams to be noticed.
            m_notifier = std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readMessage(); });
        }
        m_notifier->setEnabled(true);
    }

private:
    void readMessage()
    {
        std::vector<std::uint8_t> message(kReceiveBufferLength);
        // With MSG_TRUNC the result is the datagram's real length even if the buffer is smaller,
        // so the size check below can tell a cut datagram from a whole one. An empty datagram
        // gives length 0 and is delivered as an empty vector, not as a failure.
        const auto length = ::recv(m_fd.get(), message.data(), message.size(), MSG_TRUNC);
        // Nothing was read, so the notifier stays on and the handler keeps waiting.
        if (length < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Must come before the handler runs: the handler may call receiveMessage for the next
        // datagram, and switching off afterwards would undo that.
        m_notifier->setEnabled(false);
        std::optional<std::vector<std::uint8_t>> result;
        if (length >= 0 && static_cast<std::size_t>(length) <= message.size()) {
            message.resize(static_cast<std::size_t>(length));
            result = std::move(message);
        }
        // The handler may destroy this connection.
        std::exchange(m_onMessage, nullptr)(std::move(result));
    }

    UniqueFd m_fd;
    // Declared after m_fd so that it is destroyed first, while the descriptor it watches is still
    // open.
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(std::optional<std::vector<std::uint8_t>>)> m_onMessage;
};

class LinuxUDPConnector final : public UDPConnector
{
public:
    explicit LinuxUDPConnector(std::uint32_t socketMark)
        : m_socketMark(socketMark)
    { }

    std::unique_ptr<UDPConnection> connect(const QHostAddress& host, quint16 port) override
    {
        sockaddr_storage address {};
        socklen_t addressLength = 0;
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            auto& in = reinterpret_cast<sockaddr_in&>(address);
            in.sin_family = AF_INET;
            in.sin_port = htons(port);
            // toIPv4Address answers in host byte order, hence the conversion; the IPv6 bytes below
            // are in network order already.
            in.sin_addr.s_addr = htonl(host.toIPv4Address());
            addressLength = sizeof(sockaddr_in);
        } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(port);
            const Q_IPV6ADDR bytes = host.toIPv6Address();
            std::memcpy(&in6.sin6_addr, bytes.c, sizeof bytes.c);
            addressLength = sizeof(sockaddr_in6);
        } else {
            return nullptr;
        }
        UniqueFd fd(::socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) {
            udpLog().error(QStringLiteral("udp socket failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return nullptr;
        }
        // The mark has to be set before connect, which already chooses the route and source
        // address. If it cannot be set, which takes a privilege such as CAP_NET_ADMIN, the
        // connection is given up rather than left unmarked.
        if (m_socketMark != 0 && ::setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &m_socketMark, sizeof m_socketMark) != 0) {
            udpLog().error(
                QStringLiteral("udp socket mark failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return nullptr;
        }
        // Sends nothing for UDP: it fixes the peer, so that send needs no address and the kernel
        // drops datagrams from other senders.
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), addressLength) != 0)
            return nullptr;
        return std::make_unique<LinuxUDPConnection>(std::move(fd));
    }

private:
    std::uint32_t m_socketMark;
};

} // namespace

std::unique_ptr<UDPConnector> makeLinuxUDPConnector(std::uint32_t socketMark)
{
    return std::make_unique<LinuxUDPConnector>(socketMark);
}

} // namespace vantrel
