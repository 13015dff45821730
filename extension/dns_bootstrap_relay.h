#pragma once

#include "core/kit/clock.h"
#include "core/kit/locked_box.h"
#include "extension/udp_reply.h"
#include "platform/logging/rate_limited_log.h"
#include "platform/packet_flow/packet_flow.h"
#include "platform/udp_connection/udp_connection.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>

#include <chrono>
#include <memory>
#include <set>

namespace vantrel {

struct BootstrapRelayOptions
{
    // Where every query goes instead of the address it was sent to. Tests only.
    std::optional<std::pair<QHostAddress, quint16>> resolver;
    Clock* clock = &Clock::system();
    // Runs on the creating thread's event loop rather than on a thread of its own, so a test can drive it
    // with a virtual clock.
    bool onCallerThread = false;
};

// Relays plain DNS sent to the public resolver's bootstrap addresses to the resolver itself and writes its
// answer back into the tunnel, as if the resolver had answered there.
class DNSBootstrapRelay final
{
public:
    using WriteBack = std::function<void(Packet reply)>;

    static constexpr int kMaxInFlight = 32;
    static constexpr std::chrono::seconds kTimeout {5};

    explicit DNSBootstrapRelay(std::unique_ptr<UDPConnector> connector, BootstrapRelayOptions options = {});
    ~DNSBootstrapRelay();

    DNSBootstrapRelay(const DNSBootstrapRelay&) = delete;
    DNSBootstrapRelay& operator=(const DNSBootstrapRelay&) = delete;

    // Returns at once. `writeBack` runs later on the relay's queue, at most once, and only with an answer.
    void relayQuery(Packet packet, WriteBack writeBack);

    static std::optional<QHostAddress> endpointHost(Bytes address);

private:
    struct RelayedQuery;

    void startRelay(const std::shared_ptr<RelayedQuery>& query);
    void finishRelay(const std::shared_ptr<RelayedQuery>& query, std::optional<std::vector<std::uint8_t>> answer);
    QCoro::Task<> expire(std::shared_ptr<RelayedQuery> query);
    void cancelAll();

    std::unique_ptr<UDPConnector> m_connector;
    BootstrapRelayOptions m_options;
    // Anyone who can send to the tunnel can fill the relay.
    RateLimitedLog m_overflowLog;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_queue;
    LockedBox<int> m_inFlight {0};
    // Touched on the queue only.
    std::set<std::shared_ptr<RelayedQuery>> m_live;
};

} // namespace vantrel
