#include "extension/packet_tunnel_provider.h"

#include "core/device_session_store.h"
#include "core/kit/interval_scale.h"
#include "core/kit/rfc3339.h"
#include "core/policy_sync.h"
#include "core/shared_suite.h"
#include "extension/tunnel_addresses.h"
#include "platform/dns_settings/dns_name.h"
#include "platform/logging/logger.h"
#include "platform/posix/heap_memory.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {

namespace {

const Logger& dnsLog()
{
    static const Logger log(u"dns"_s);
    return log;
}

const QString kHostMask = u"255.255.255.255"_s;
constexpr int kHostPrefixV6 = 128;

// The public resolver whose bootstrap addresses the packet path refuses or relays.
const QStringList kBootstrapIPv4 {u"8.8.8.8"_s, u"8.8.4.4"_s, u"8.8.8.53"_s};
const QStringList kBootstrapIPv6 {
    u"2001:4860:4860::8888"_s, u"2001:4860:4860::8844"_s, u"2001:4860:4860::64"_s, u"2001:4860:4860::6464"_s};

LockedBox<std::weak_ptr<PacketTunnelProvider>>& currentProvider()
{
    static LockedBox<std::weak_ptr<PacketTunnelProvider>> box;
    return box;
}

QByteArray joinedNames(const QStringList& names)
{
    QByteArray joined = names.join(u'\n').toUtf8();
    joined.squeeze(); // the conversion reserves room for three bytes per character
    return joined;
}

QStringList withoutInvalidNames(const QStringList& domains)
{
    QStringList valid;
    std::copy_if(domains.begin(), domains.end(), std::back_inserter(valid), isValidDnsName);
    return valid;
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QCoro::Task<PolicyEvaluation> syncWithTheService(
    QDateTime now, std::shared_ptr<DefaultsSuite> suite, CancelToken cancel)
{
    co_return co_await syncPolicies(std::move(now), std::move(suite), std::move(cancel));
}

} // namespace

// The addresses the packet path answers as, in the notation of the settings.
const QString PacketTunnelProvider::kTunnelAddress
    = QHostAddress(qFromBigEndian<quint32>(kTunnelDNSIPv4.data())).toString();
const QString PacketTunnelProvider::kTunnelAddressV6 = QHostAddress(kTunnelDNSIPv6.data()).toString();

const QStringList& PacketTunnelProvider::builtInMatchDomains()
{
    static const QStringList names {
        // Discovery of Designated Resolvers (RFC 9462).
        u"_dns.resolver.arpa"_s,
        // The canary that makes browsers leave their own DNS-over-HTTPS off.
        u"use-application-dns.net"_s,
        // The DNS-over-HTTPS names of the resolver behind the bootstrap addresses.
        u"dns.google"_s,
        u"dns.google.com"_s,
    };
    return names;
}

const QStringList& PacketTunnelProvider::placeholderMatchDomains()
{
    static const QStringList names {u"vantrel-placeholder.invalid"_s};
    return names;
}

PacketTunnelProvider::PacketTunnelProvider(Environment environment)
    : m_environment(std::move(environment))
    , m_pullNowLog(dnsLog(), LogLevel::notice, u"app message: pull policy now"_s, m_environment.clock)
    , m_ignoredMessageLog(dnsLog(), LogLevel::notice, u"app message ignored"_s, m_environment.clock)
{
    if (!m_environment.openSuite)
        m_environment.openSuite = openSharedSuite;
    if (!m_environment.syncPolicies)
        m_environment.syncPolicies = syncWithTheService;
    if (!m_environment.nextSteadyPull)
        m_environment.nextSteadyPull = steadyPullInterval;
    m_bootstrapRelay
        = std::make_unique<DNSBootstrapRelay>(std::move(m_environment.relayConnector), m_environment.relayOptions);
}

PacketTunnelProvider::~PacketTunnelProvider()
{
    stopLoops();
    // The packet path's threads reach into the answer loop, the relay and this provider: reading ends first,
    // then the relay, whose answers go out through the loop.
    if (m_environment.packetFlow)
        m_environment.packetFlow->stopReading();
    m_bootstrapRelay.reset();
}

LockedBox<std::optional<qsizetype>>& PacketTunnelProvider::lastBlockedHostCount()
{
    static LockedBox<std::optional<qsizetype>> count;
    return count;
}

QCoro::Task<std::optional<QString>> PacketTunnelProvider::startTunnel(QVariantMap options)
{
    currentProvider().set(weak_from_this());
    QStringList keys = options.keys();
    keys.sort();
    dnsLog().notice(u"startTunnel pid=%1 options=%2"_s.arg(QCoreApplication::applicationPid()).arg(keys.join(u',')));

    const auto self = shared_from_this();
    const auto error = co_await applyTunnelSettings(storedMatchDomains());
    if (error) {
        dnsLog().error(u"startTunnel failed: %1"_s.arg(*error));
        co_return error;
    }
    dnsLog().notice(u"startTunnel ready"_s);
    startLoops();
    co_return std::nullopt;
}

QCoro::Task<> PacketTunnelProvider::stopTunnel(int reason)
{
    dnsLog().notice(u"stopTunnel reason=%1"_s.arg(reason));
    const auto self = shared_from_this();
    stopLoops();
    // The loop ends at its next step; only then may the host take the settings down.
    co_await m_syncLoopRunning.lock();
}

void PacketTunnelProvider::sleep()
{
    dnsLog().notice(u"sleep"_s);
}

void PacketTunnelProvider::wake()
{
    dnsLog().notice(u"wake; pulling policy"_s);
    requestNetworkPull();
}

void PacketTunnelProvider::handleAppMessage(
    const QByteArray& message, uint caller, const AppMessageCompletion& completion)
{
    // Exactly "reload" in valid UTF-8; a capital letter, a newline or bytes that are not text do not count.
    if (message == "reload") {
        m_pullNowLog.write(caller, u"app message: pull policy now"_s);
        requestNetworkPull();
        if (completion)
            completion(QByteArray("ok"));
        return;
    }
    m_ignoredMessageLog.write(caller, u"app message ignored"_s);
    if (completion)
        completion(std::nullopt);
}

void PacketTunnelProvider::cancelTunnelWithError(const QString& error)
{
    dnsLog().error(u"cancelTunnelWithError: %1"_s.arg(error));
    if (m_cancelHandler)
        m_cancelHandler(error);
}

void PacketTunnelProvider::requestPolicyPull()
{
    if (const auto provider = currentProvider().get().lock())
        provider->requestNetworkPull();
}

void PacketTunnelProvider::requestNetworkPull()
{
    // An ask already waiting for its pull takes this one along.
    if (m_needsNetworkPull.exchange(true))
        return;
    if (const auto sleeping = m_sleepTask.exchange(std::nullopt))
        sleeping->cancel();
}

QStringList PacketTunnelProvider::storedMatchDomains() const
{
    const auto suite = m_environment.openSuite();
    return suite ? suite->stringList(suite_keys::kMatchDomains).value_or(QStringList()) : QStringList();
}

QCoro::Task<std::optional<QString>> PacketTunnelProvider::applyTunnelSettings(QStringList storedMatchDomains)
{
    // A name that resolver configuration cannot hold is dropped here, not allowed to fail the whole update.
    const QStringList domains = normalizedMatchDomains(validMatchDomains(storedMatchDomains));
    const bool bootstrapRouting = domains != placeholderMatchDomains();

    IPv4Settings ipv4 {{kTunnelAddress}, {kHostMask}, {{kTunnelAddress, kHostMask}}};
    IPv6Settings ipv6 {{kTunnelAddressV6}, {kHostPrefixV6}, {{kTunnelAddressV6, kHostPrefixV6}}};
    if (bootstrapRouting) {
        for (const QString& address : kBootstrapIPv4)
            ipv4.includedRoutes.append({address, kHostMask});
        for (const QString& address : kBootstrapIPv6)
            ipv6.includedRoutes.append({address, kHostPrefixV6});
    }
    const DNSSettings dns {{kTunnelAddress, kTunnelAddressV6}, domains, true};
    TunnelNetworkSettings settings {kTunnelAddress, ipv4, ipv6, dns};

    const auto self = shared_from_this();
    const auto error = co_await m_environment.configurator->applySettings(m_environment.linkName, std::move(settings));
    if (error) {
        dnsLog().error(u"setTunnelNetworkSettings failed: %1"_s.arg(*error));
        co_return error;
    }
    settingsApplied(domains);
    co_return std::nullopt;
}

void PacketTunnelProvider::settingsApplied(const QStringList& domains)
{
    m_appliedMatchDomains = joinedNames(domains);
    dnsLog().notice(u"tunnel settings applied; reading packetFlow"_s);
    if (m_isReadingPackets || !m_environment.packetFlow)
        return;
    m_isReadingPackets = true;
    // On the packet path's thread, which ends before this provider goes; it touches lock-guarded boxes only.
    m_packetLoop
        = std::make_unique<PacketAnswerLoop>(*m_environment.packetFlow, *m_bootstrapRelay, [this] { pullIfStale(); });
    const std::weak_ptr<PacketTunnelProvider> weak = weak_from_this();
    m_environment.packetFlow->watchClosed([weak, link = m_environment.linkName] {
        if (const auto provider = weak.lock())
            provider->cancelTunnelWithError(u"the tunnel link %1 is gone"_s.arg(link));
    });
    m_packetLoop->start();
}

QStringList PacketTunnelProvider::appliedMatchDomains() const
{
    return QString::fromUtf8(m_appliedMatchDomains).split(u'\n', Qt::SkipEmptyParts);
}

QStringList PacketTunnelProvider::normalizedMatchDomains(const QStringList& domains)
{
    if (domains.isEmpty())
        return placeholderMatchDomains();
    QStringList result = domains;
    QSet<QString> seen;
    for (const QString& domain : domains)
        seen.insert(domain.toLower());
    for (const QString& name : builtInMatchDomains()) {
        const QString lower = name.toLower();
        if (!seen.contains(lower)) {
            seen.insert(lower);
            result.append(name);
        }
    }
    return result;
}

void PacketTunnelProvider::startLoops()
{
    stopLoops();
    m_ignoreInitialPath.set(true);
    m_needsNetworkPull.set(true);

    if (m_environment.makePathMonitor) {
        m_pathMonitor = m_environment.makePathMonitor();
        const std::weak_ptr<PacketTunnelProvider> weak = weak_from_this();
        m_pathMonitor->start([weak](PathStatus status) {
            if (const auto provider = weak.lock())
                provider->pathChanged(status);
        });
    }

    m_syncTask = CancelToken::create();
    runSyncLoop(m_syncTask);
}

void PacketTunnelProvider::stopLoops()
{
    if (const auto sleeping = m_sleepTask.exchange(std::nullopt))
        sleeping->cancel();
    m_syncTask.cancel();
    m_syncTask = {};
    if (m_pathMonitor) {
        m_pathMonitor->cancel();
        m_pathMonitor.reset();
    }
}

void PacketTunnelProvider::pathChanged(PathStatus status)
{
    if (status != PathStatus::satisfied)
        return;
    // A monitor reports the current path as soon as it starts; that first report is not a change.
    if (m_ignoreInitialPath.exchange(false))
        return;
    requestNetworkPull();
}

void PacketTunnelProvider::pullIfStale()
{
    const auto last = m_pullStartedAt.get();
    if (!last || m_environment.clock->elapsed() - *last >= kStaleAfter)
        requestNetworkPull();
}

QCoro::Task<> PacketTunnelProvider::runSyncLoop(CancelToken cancel)
{
    const auto self = shared_from_this();
    const auto running = co_await m_syncLoopRunning.lock();
    while (!cancel.isCancelled()) {
        const auto wait = co_await runSyncPass(cancel);
        if (!wait)
            break;
        // The pass's catalog, policies and lists are gone by now, the network replies a moment later (they
        // are deleted from the event loop): then the heap gives their pages back instead of holding them
        // through the wait.
        QTimer::singleShot(kHeapSettleDelay, &returnFreedHeapMemory);
        co_await sleepUntilNextCheck(*wait);
    }
}

QCoro::Task<std::optional<std::chrono::milliseconds>> PacketTunnelProvider::runSyncPass(CancelToken cancel)
{
    Clock* const clock = m_environment.clock;
    // When the blocked list was computed: at the start of a pull, which may take long.
    QDateTime evaluatedAt = clock->now();
    const bool spaced = untilAskedPullMayStart() == 0ms;
    const bool pull = spaced && (m_needsNetworkPull.exchange(false) || evaluatedAt >= m_steadyPullAt);
    const auto suite = m_environment.openSuite();
    PolicyEvaluation evaluation;
    if (pull) {
        m_pullStartedAt.set(clock->elapsed());
        m_steadyPullAt = evaluatedAt.addMSecs(m_environment.nextSteadyPull().count());
        evaluation = co_await m_environment.syncPolicies(evaluatedAt, suite, cancel);
        // A stopped loop changes nothing any more.
        if (cancel.isCancelled())
            co_return std::nullopt;
        lastBlockedHostCount().set(evaluation.matchDomains.size());
        dnsLog().notice(u"policy pull blocked=%1 linked=%2"_s.arg(evaluation.matchDomains.size())
                            .arg(boolText(DeviceSessionStore::currentTokens().has_value())));
    } else {
        const PolicySnapshot snapshot = loadPolicySnapshot(suite.get());
        evaluation
            = computeBlockedHosts(snapshot.vendors, snapshot.policies, evaluatedAt, suite.get(), snapshot.settings);
    }
    // The tunnel follows the list computed here; the agent reads the stored copy.
    if (!evaluation.stored)
        dnsLog().error(u"matchDomains store failed count=%1"_s.arg(evaluation.matchDomains.size()));

    co_await applyIfMatchDomainsChanged(evaluation.matchDomains, cancel);
    if (cancel.isCancelled())
        co_return std::nullopt;
    const QDateTime now = clock->now();
    const auto untilSteadyPull
        = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(now.msecsTo(m_steadyPullAt)), kMinimumWait);
    co_return std::min(nextCheckWait(evaluation.policies, evaluatedAt, now), untilSteadyPull);
}

std::chrono::milliseconds PacketTunnelProvider::untilAskedPullMayStart() const
{
    const auto last = m_pullStartedAt.get();
    if (!last)
        return 0ms;
    return std::max(scaledInterval(kAskedPullSpacing) - (m_environment.clock->elapsed() - *last), 0ms);
}

QCoro::Task<> PacketTunnelProvider::applyIfMatchDomainsChanged(QStringList matchDomains, CancelToken cancel)
{
    if (cancel.isCancelled()
        || joinedNames(normalizedMatchDomains(withoutInvalidNames(matchDomains))) == m_appliedMatchDomains)
        co_return;
    // A refused update leaves the applied list as it was, so the next pass tries again.
    co_await applyTunnelSettings(std::move(matchDomains));
}

QCoro::Task<> PacketTunnelProvider::sleepUntilNextCheck(std::chrono::milliseconds wait)
{
    const CancelToken sleeping = CancelToken::create();
    m_sleepTask.set(sleeping);
    // An ask that came too soon after the last pull, or while the pass ran, found no wait to cut short; read
    // after the wait is in place, so that an ask coming from now on cuts it.
    if (m_needsNetworkPull.get())
        wait = std::min(wait, untilAskedPullMayStart());
    co_await m_environment.clock->sleep(wait, sleeping);
    m_sleepTask.with([&](std::optional<CancelToken>& stored) {
        if (stored == sleeping)
            stored.reset();
    });
}

std::chrono::milliseconds PacketTunnelProvider::steadyPullInterval()
{
    const auto interval = scaledInterval(kStaleAfter);
    const double early = QRandomGenerator::global()->generateDouble() * kSteadyPullJitter;
    return std::chrono::milliseconds(qint64(double(interval.count()) * (1 - early)));
}

std::optional<QDateTime> PacketTunnelProvider::nextPolicyExpiry(
    const QList<HostnamePolicy>& policies, const QDateTime& now)
{
    std::optional<QDateTime> earliest;
    for (const HostnamePolicy& policy : policies) {
        if (!policy.expiresAt || policy.expiresAt->isEmpty())
            continue;
        const auto expiry = rfc3339::parse(*policy.expiresAt, rfc3339::Fraction::allowed);
        if (expiry && *expiry > now && (!earliest || *expiry < *earliest))
            earliest = expiry;
    }
    return earliest;
}

std::chrono::milliseconds PacketTunnelProvider::nextCheckWait(
    const QList<HostnamePolicy>& policies, const QDateTime& evaluatedAt, const QDateTime& now)
{
    const auto longest = std::max<std::chrono::milliseconds>(scaledInterval(kMaximumWait), kMinimumWait);
    const auto expiry = nextPolicyExpiry(policies, evaluatedAt);
    if (!expiry)
        return longest;
    return std::clamp<std::chrono::milliseconds>(
        std::chrono::milliseconds(now.msecsTo(*expiry)), kMinimumWait, longest);
}

} // namespace vantrel
