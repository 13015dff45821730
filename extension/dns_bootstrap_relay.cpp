/*
 * Forwards DNS payloads taken from tunnel packets to a resolver over UDP and turns each answer
 * into a reply packet. A query is checked and counted on the caller's thread, then posted to the
 * queue object, where it is started, timed out and finished. The live set and a started query's
 * state belong to that queue; the in-flight count is also touched by callers, so it sits in a
 * locked box.
 */
#include "extension/dns_bootstrap_relay.h"

#include "platform/logging/logger.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

const Logger& dnsLog()
{
    static const Logger log(QStringLiteral("dns"));
    return log;
}

} // namespace

struct DNSBootstrapRelay::RelayedQuery
{
    PacketBuffer packet;
    // A view into `packet` above, so it is valid only as long as this query is.
    Bytes payload;
    QHostAddress host;
    quint16 port = 0;
    WriteBack writeBack;
    std::unique_ptr<UDPConnection> connection;
    CancelToken timeout = CancelToken::create();
    bool finished = false; // the queue is serial, so no lock
};

DNSBootstrapRelay::DNSBootstrapRelay(std::unique_ptr<UDPConnector> connector, BootstrapRelayOptions options)
    : m_connector(std::move(connector))
    , m_options(std::move(options))
    , m_overflowLog(dnsLog(), LogLevel::notice, QStringLiteral("relay dropped"), m_options.clock)
    , m_queue(std::make_unique<QObject>())
{
    if (m_options.onCallerThread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("ai.vantrel.dns.relay"));
    m_queue->moveToThread(m_thread.get());
    m_thread->start();
}

DNSBootstrapRelay::~DNSBootstrapRelay()
{
    // Without a thread the queue lives on the creating thread, where a blocking queued call to
    // itself would deadlock.
    if (!m_thread) {
        cancelAll();
        return;
    }
    // The live set may be touched on the queue only, so the cleanup runs there, and the thread
    // stops only once it is done.
    QMetaObject::invokeMethod(
        m_queue.get(), [this] { cancelAll(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

std::optional<QHostAddress> DNSBootstrapRelay::endpointHost(Bytes address)
{
    if (address.size() == 4)
        return QHostAddress(readUInt32BE(address, 0));
    // This constructor reads 16 bytes from a bare pointer, so the size check must come first.
    if (address.size() == 16)
        return QHostAddress(address.data());
    return std::nullopt;
}

void DNSBootstrapRelay::relayQuery(Packet packet, WriteBack writeBack)
{
    const auto payload = udpPayload(packet);
    const auto destination = destinationAddress(packet);
    const auto info = transportInfo(packet);
    if (!payload || !destination || !info)
        return;
    auto host = endpointHost(*destination);
    if (!host || info->destinationPort == 0)
        return;
    // The slot is taken before posting, so queries still waiting in the queue count too: with 32
    // in flight, the 33rd is dropped and its `writeBack` never runs.
    const bool admitted = m_inFlight.with([](int& inFlight) {
        if (inFlight >= kMaxInFlight)
            return false;
        ++inFlight;
        return true;
    });
    if (!admitted) {
        m_overflowLog.write(QStringLiteral("relay dropped: too many in flight"));
        return;
    }
    auto query = std::make_shared<RelayedQuery>();
    query->packet.assign(packet.begin(), packet.end());
    // Points into the query's own copy, since the caller's packet may be gone when the queue gets
    // to it. In a 68-byte packet with a 40-byte payload this is bytes 28 to 67.
    query->payload = Bytes(query->packet).last(payload->size());
    query->host = m_options.resolver ? m_options.resolver->first : *host;
    query->port = m_options.resolver ? m_options.resolver->second : info->destinationPort;
    query->writeBack = std::move(writeBack);
    QMetaObject::invokeMethod(
        m_queue.get(), [this, query] { startRelay(query); }, Qt::QueuedConnection);
}

void DNSBootstrapRelay::startRelay(const std::shared_ptr<RelayedQuery>& query)
{
    m_live.insert(query);
    expire(query);
    query->connection = m_connector->connect(query->host, query->port);
    if (!query->connection || !query->connection->send(query->payload)) {
        finishRelay(query, std::nullopt);
        return;
    }
    // The query owns the connection, so a strong pointer held by its callback could keep both
    // alive for good.
    query->connection->receiveMessage([this, weak = std::weak_ptr(query)](auto answer) {
        if (const auto alive = weak.lock())
            finishRelay(alive, std::move(answer));
    });
}

QCoro::Task<> DNSBootstrapRelay::expire(std::shared_ptr<RelayedQuery> query)
{
    // A cancelled sleep means the query finished, or the relay is going away: touch nothing then.
    // Awaited outside the `if`: g++ 12 mishandles the awaited task's lifetime inside a condition.
    const bool elapsed = co_await m_options.clock->sleep(kTimeout, query->timeout);
    if (elapsed)
        finishRelay(query, std::nullopt);
}

void DNSBootstrapRelay::finishRelay(
    const std::shared_ptr<RelayedQuery>& query, std::optional<std::vector<std::uint8_t>> answer)
{
    // An answer, a failed send and the time-out all end here. Only the first to arrive passes, so
    // the slot is given back once and `writeBack` runs at most once.
    if (std::exchange(query->finished, true))
        return;
    query->timeout.cancel();
    query->connection.reset();
    m_live.erase(query);
    m_inFlight.with([](int& inFlight) { --inFlight; });
    if (!answer || answer->empty())
        return;
    // From the resolver's address and port to the client, whatever resolver actually answered.
    const auto reply = makeUDPReply(query->packet, *answer);
    if (reply)
        query->writeBack(*reply);
}

void DNSBootstrapRelay::cancelAll()
{
    QCoreApplication::removePostedEvents(m_queue.get(), QEvent::MetaCall); // relays not yet started
    for (const auto& query : std::exchange(m_live, {})) {
        // Marked first, so that a late call to `finishRelay` returns without writing a reply.
        query->finished = true;
        query->timeout.cancel();
        query->connection.reset();
    }
    // Lets the cancelled time-outs run to their end while their thread still turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace vantrel
