#include "platform/tunnel_network/netlink_tunnel_network_configurator.h"

using namespace Qt::StringLiterals;

namespace vantrel {

NetlinkTunnelNetworkConfigurator::NetlinkTunnelNetworkConfigurator(
    TunnelRoutingOptions options, std::unique_ptr<SplitDns> splitDns)
    : m_link(options)
    , m_splitDns(std::move(splitDns))
{ }

QCoro::Task<std::optional<QString>> NetlinkTunnelNetworkConfigurator::applySettings(
    QString linkName, TunnelNetworkSettings settings)
{
    const auto guard = co_await m_mutex.lock();
    const auto plan = planTunnelLink(settings);
    if (const auto* error = std::get_if<QString>(&plan))
        co_return *error;
    const auto linkIndex = NetlinkTunnelLink::linkIndex(linkName);
    if (!linkIndex)
        co_return u"no link named %1"_s.arg(linkName);

    if (m_linkIndex != 0 && *linkIndex != m_linkIndex) {
        // A new link under the name: what sat on the old one goes (if it has not gone with the link), and
        // everything is applied afresh.
        if (m_appliedDns) {
            co_await m_splitDns->revert(m_linkIndex);
            m_appliedDns.reset();
        }
        removeFromLink({m_applied.addresses, m_applied.routes, {}});
        m_applied.addresses.clear();
        m_applied.routes.clear();
    }
    if (m_linkIndex == 0) {
        // Nothing of this run is applied: whatever the table holds, an earlier run left behind.
        if (auto error = m_link.removeLeftovers())
            co_return error;
    }
    m_linkIndex = *linkIndex;

    if (auto error = applyLinkState(std::get<TunnelLinkState>(plan)))
        co_return error;
    co_return co_await applyDns(settings.dnsSettings);
}

QCoro::Task<std::optional<QString>> NetlinkTunnelNetworkConfigurator::tearDown()
{
    const auto guard = co_await m_mutex.lock();
    std::optional<QString> firstError;
    if (m_appliedDns) {
        firstError = co_await m_splitDns->revert(m_linkIndex);
        if (!firstError)
            m_appliedDns.reset();
    }
    if (auto error = removeFromLink(m_applied); error && !firstError)
        firstError = error;
    if (m_applied.isEmpty() && !m_appliedDns)
        m_linkIndex = 0;
    co_return firstError;
}

QCoro::Task<std::optional<QString>> NetlinkTunnelNetworkConfigurator::removeLeftovers()
{
    const auto guard = co_await m_mutex.lock();
    auto error = m_linkIndex == 0 ? m_link.removeLeftovers() : std::nullopt;
    auto dnsError = co_await m_splitDns->removeLeftovers();
    co_return error ? error : dnsError;
}

std::optional<QString> NetlinkTunnelNetworkConfigurator::applyLinkState(const TunnelLinkState& wanted)
{
    // Idempotent, and the routes below need the link up.
    if (auto error = m_link.setUp(m_linkIndex))
        return error;
    const TunnelLinkChanges changes = diffTunnelLink(m_applied, wanted);
    // Sources before the routes that use them, routes before the rules that lead to them.
    for (const IpPrefix& address : changes.toAdd.addresses) {
        if (auto error = m_link.addAddress(m_linkIndex, address))
            return error;
        m_applied.addresses.append(address);
    }
    for (const IpPrefix& route : changes.toAdd.routes) {
        if (auto error = m_link.addRoute(m_linkIndex, route))
            return error;
        m_applied.routes.append(route);
    }
    for (const IpFamily family : changes.toAdd.ruleFamilies) {
        if (auto error = m_link.addRule(family))
            return error;
        m_applied.ruleFamilies.append(family);
    }
    return removeFromLink(changes.toRemove);
}

std::optional<QString> NetlinkTunnelNetworkConfigurator::removeFromLink(TunnelLinkState gone)
{
    // In the reverse order of adding; each removal is tried even after one fails. `gone` is a copy, as it
    // may be the applied state that shrinks below.
    std::optional<QString> firstError;
    const auto note = [&firstError](std::optional<QString> error) {
        if (error && !firstError)
            firstError = std::move(error);
        return !error;
    };
    for (const IpFamily family : gone.ruleFamilies) {
        if (note(m_link.removeRule(family)))
            m_applied.ruleFamilies.removeAll(family);
    }
    for (const IpPrefix& route : gone.routes) {
        if (note(m_link.removeRoute(m_linkIndex, route)))
            m_applied.routes.removeAll(route);
    }
    for (const IpPrefix& address : gone.addresses) {
        if (note(m_link.removeAddress(m_linkIndex, address)))
            m_applied.addresses.removeAll(address);
    }
    return firstError;
}

QCoro::Task<std::optional<QString>> NetlinkTunnelNetworkConfigurator::applyDns(std::optional<DNSSettings> wanted)
{
    std::optional<QByteArray> digest;
    if (wanted)
        digest = fingerprint(*wanted);
    if (digest == m_appliedDns)
        co_return std::nullopt;
    std::optional<QString> error;
    if (wanted)
        error = co_await m_splitDns->apply(m_linkIndex, *wanted);
    else
        error = co_await m_splitDns->revert(m_linkIndex);
    if (!error)
        m_appliedDns = std::move(digest);
    co_return error;
}

} // namespace vantrel
