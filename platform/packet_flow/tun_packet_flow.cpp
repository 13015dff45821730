#include "platform/packet_flow/tun_packet_flow.h"

#include "platform/logging/logger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr std::size_t kMaxPacketLength = 0xFFFF;

const Logger& tunLog()
{
    static const Logger log(QStringLiteral("tunnel"));
    return log;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

std::unique_ptr<TunPacketFlow> TunPacketFlow::open(const QString& name)
{
    const QByteArray requested = name.toLocal8Bit();
    if (requested.size() >= IFNAMSIZ) {
        tunLog().error(QStringLiteral("tun open failed: name too long: %1").arg(name));
        return nullptr;
    }
    UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        tunLog().error(QStringLiteral("tun open failed: %1").arg(errnoText()));
        return nullptr;
    }
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, requested.constData(), static_cast<std::size_t>(requested.size()));
    if (::ioctl(fd.get(), TUNSETIFF, &request) != 0) {
        tunLog().error(QStringLiteral("tun attach failed: %1: %2").arg(name, errnoText()));
        return nullptr;
    }
    request.ifr_name[IFNAMSIZ - 1] = '\0';
    // The kernel's default queue of 500 packets overflows when a busy resolver sends its queries in bursts.
    UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq queue {};
    std::memcpy(queue.ifr_name, request.ifr_name, IFNAMSIZ);
    queue.ifr_qlen = kQueueLength;
    if (!control || ::ioctl(control.get(), SIOCSIFTXQLEN, &queue) != 0)
        tunLog().notice(QStringLiteral("tun queue length not set: %1: %2").arg(name, errnoText()));
    return std::unique_ptr<TunPacketFlow>(new TunPacketFlow(std::move(fd), QString::fromLocal8Bit(request.ifr_name)));
}

TunPacketFlow::TunPacketFlow(UniqueFd fd, QString name)
    : m_fd(std::move(fd))
    , m_name(std::move(name))
    , m_notifier(std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Read))
    , m_arena(2 * (kMaxPacketLength + 1))
{
    m_batch.reserve(kBatchLimit);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readBatch(); });
}

TunPacketFlow::~TunPacketFlow() = default;

void TunPacketFlow::readPackets(std::function<void(std::span<const Packet>)> onBatch)
{
    m_onBatch = std::move(onBatch);
    m_notifier->setEnabled(true);
}

void TunPacketFlow::readBatch()
{
    m_notifier->setEnabled(false);
    m_batch.clear();
    std::size_t used = 0;
    // Every read has room for the largest packet, so none is cut short.
    while (m_batch.size() < kBatchLimit && m_arena.size() - used >= kMaxPacketLength) {
        const auto length = ::read(m_fd.get(), m_arena.data() + used, kMaxPacketLength);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0 && errno != EAGAIN) {
            // A deleted link leaves the descriptor detached for good.
            tunLog().error(QStringLiteral("tun read failed: %1: %2").arg(m_name, errnoText()));
            if (m_onClosed)
                QMetaObject::invokeMethod(m_notifier.get(), std::exchange(m_onClosed, nullptr), Qt::QueuedConnection);
            return; // stays disabled: a broken link would wake us forever
        }
        if (length <= 0)
            break;
        m_batch.emplace_back(m_arena.data() + used, static_cast<std::size_t>(length));
        used += static_cast<std::size_t>(length);
    }
    if (m_batch.empty()) {
        m_notifier->setEnabled(true);
        return;
    }
    std::exchange(m_onBatch, nullptr)(m_batch);
}

void TunPacketFlow::watchClosed(std::function<void()> onClosed)
{
    m_onClosed = std::move(onClosed);
}

void TunPacketFlow::writePackets(std::span<const Packet> packets)
{
    // A full queue drops the packet, as a link would; the peer retries.
    for (const auto& packet : packets) {
        while (::write(m_fd.get(), packet.data(), packet.size()) < 0 && errno == EINTR) { }
    }
}

} // namespace vantrel
