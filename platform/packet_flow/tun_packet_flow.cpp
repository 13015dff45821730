#include "platform/packet_flow/tun_packet_flow.h"

#include "platform/logging/logger.h"

#include <QSocketNotifier>
#include <QThread>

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
constexpr std::size_t kArenaLength = 2 * (kMaxPacketLength + 1);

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
    , m_thread(std::make_unique<QThread>())
    , m_notifier(std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Read))
    , m_arena(std::make_unique_for_overwrite<std::uint8_t[]>(kArenaLength))
{
    m_thread->setObjectName(QStringLiteral("ai.vantrel.dns.packets"));
    m_batch.reserve(kBatchLimit);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readBatch(); });
    m_notifier->moveToThread(m_thread.get());
}

TunPacketFlow::~TunPacketFlow()
{
    stopReading();
}

void TunPacketFlow::readPackets(std::function<void(std::span<const Packet>)> onBatch)
{
    if (QThread::currentThread() == m_thread.get()) {
        awaitBatch(std::move(onBatch));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_thread->start();
    }
    QMetaObject::invokeMethod(
        m_notifier.get(), [this, onBatch = std::move(onBatch)]() mutable { awaitBatch(std::move(onBatch)); },
        Qt::QueuedConnection);
}

void TunPacketFlow::awaitBatch(std::function<void(std::span<const Packet>)> onBatch)
{
    m_onBatch = std::move(onBatch);
    // Asked again from inside a batch: the running activation goes on reading, without a round through
    // the event loop.
    if (!m_delivering)
        m_notifier->setEnabled(true);
}

void TunPacketFlow::stopReading()
{
    {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_stopped, true) || !m_thread->isRunning())
            return;
    }
    QMetaObject::invokeMethod(
        m_notifier.get(),
        [this] {
            m_notifier->setEnabled(false);
            m_onBatch = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void TunPacketFlow::readBatch()
{
    // A round through the event loop costs more than answering a query: while full batches keep coming, they
    // follow each other here, up to a bound that lets other events in. A batch that emptied the queue ends
    // the round, so a quiet link costs no read more than one batch needs.
    m_delivering = true;
    ReadResult result = ReadResult::full;
    for (int round = 0; round < kBatchesPerWakeup && m_onBatch && result == ReadResult::full; ++round) {
        result = readInto(m_batch);
        if (result == ReadResult::full || result == ReadResult::batch)
            std::exchange(m_onBatch, nullptr)(m_batch);
    }
    m_delivering = false;
    // A broken link stays disabled: it would wake us forever.
    m_notifier->setEnabled(result != ReadResult::failed && m_onBatch);
}

TunPacketFlow::ReadResult TunPacketFlow::readInto(std::vector<Packet>& batch)
{
    batch.clear();
    std::size_t used = 0;
    // Every read has room for the largest packet, so none is cut short.
    while (batch.size() < kBatchLimit && kArenaLength - used >= kMaxPacketLength) {
        const auto length = ::read(m_fd.get(), m_arena.get() + used, kMaxPacketLength);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0 && errno != EAGAIN) {
            // A deleted link leaves the descriptor detached for good.
            tunLog().error(QStringLiteral("tun read failed: %1: %2").arg(m_name, errnoText()));
            reportClosed();
            return ReadResult::failed;
        }
        if (length <= 0)
            break;
        batch.emplace_back(m_arena.get() + used, static_cast<std::size_t>(length));
        used += static_cast<std::size_t>(length);
    }
    if (batch.empty())
        return ReadResult::empty;
    return batch.size() == kBatchLimit ? ReadResult::full : ReadResult::batch;
}

void TunPacketFlow::watchClosed(std::function<void()> onClosed)
{
    std::lock_guard lock(m_mutex);
    m_onClosed = std::move(onClosed);
    m_closedWatcher = std::make_unique<QObject>();
}

void TunPacketFlow::reportClosed()
{
    std::lock_guard lock(m_mutex);
    if (m_onClosed)
        QMetaObject::invokeMethod(m_closedWatcher.get(), std::exchange(m_onClosed, nullptr), Qt::QueuedConnection);
}

void TunPacketFlow::writePackets(std::span<const Packet> packets)
{
    // A full queue drops the packet, as a link would; the peer retries.
    for (const auto& packet : packets) {
        while (::write(m_fd.get(), packet.data(), packet.size()) < 0 && errno == EINTR) { }
    }
}

} // namespace vantrel
