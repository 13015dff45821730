/*
 * Turns split-DNS settings into D-Bus calls to systemd-resolved's manager. `apply` converts the
 * servers before the first call, so a bad address changes nothing, then sends servers, domains,
 * default route and a cache flush in turn; `revert` undoes the link and flushes too. Each call is
 * awaited, and the first error ends the sequence. Messages come from `managerCall`, are filled in
 * by the caller and go through `send`, which turns a failure into text.
 */
#include "platform/dns_settings/resolved_split_dns.h"

#include "platform/dns_settings/dns_name.h"
#include "platform/system_bus/bus_connection.h"

#include <QHostAddress>
#include <QtEndian>

#include <systemd/sd-bus.h>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr std::chrono::milliseconds kCallTimeout {10'000};

// (iay): address family and the address in network byte order.
struct ResolvedAddress
{
    qint32 family = 0;
    QByteArray address;
};

std::optional<ResolvedAddress> resolvedAddress(const QString& text)
{
    QHostAddress address;
    // A scoped address such as fe80::1%eth0 is refused because (iay) has no field for the scope.
    if (!address.setAddress(text) || !address.scopeId().isEmpty())
        return std::nullopt;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = qToBigEndian(address.toIPv4Address());
        return ResolvedAddress {AF_INET, QByteArray(reinterpret_cast<const char*>(&value), sizeof(value))};
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR value = address.toIPv6Address();
        return ResolvedAddress {AF_INET6, QByteArray(reinterpret_cast<const char*>(value.c), sizeof(value.c))};
    }
    return std::nullopt;
}

// i a(iay)
int appendServers(sd_bus_message* message, qint32 linkIndex, const QList<ResolvedAddress>& servers)
{
    // sd-bus answers a negative errno on failure. `result` carries the first one past the
    // remaining steps, so nothing more is appended to a half-built message. With no servers the
    // array is opened and closed empty, which is still a valid argument.
    int result = sd_bus_message_append(message, "i", linkIndex);
    if (result >= 0)
        result = sd_bus_message_open_container(message, 'a', "(iay)");
    for (const ResolvedAddress& server : servers) {
        if (result >= 0)
            result = sd_bus_message_open_container(message, 'r', "iay");
        if (result >= 0)
            result = sd_bus_message_append(message, "i", server.family);
        if (result >= 0)
            result = sd_bus_message_append_array(message, 'y', server.address.constData(), server.address.size());
        if (result >= 0)
            result = sd_bus_message_close_container(message);
    }
    return result < 0 ? result : sd_bus_message_close_container(message);
}

// i a(sb)
int appendDomains(sd_bus_message* message, qint32 linkIndex, const QList<QByteArray>& domains, bool routingOnly)
{
    int result = sd_bus_message_append(message, "i", linkIndex);
    if (result >= 0)
        result = sd_bus_message_open_container(message, 'a', "(sb)");
    for (const QByteArray& domain : domains) {
        // sd-bus reads a `b` from the variadic arguments as an int. True makes the domain
        // routing-only; false lets resolved use it as a search domain as well.
        if (result >= 0)
            result = sd_bus_message_append(message, "(sb)", domain.constData(), int(routingOnly));
    }
    return result < 0 ? result : sd_bus_message_close_container(message);
}

} // namespace

ResolvedSplitDns::ResolvedSplitDns(std::shared_ptr<BusConnection> bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<std::optional<QString>> ResolvedSplitDns::apply(int linkIndex, DNSSettings settings)
{
    QList<ResolvedAddress> servers;
    for (const QString& server : settings.servers) {
        const auto address = resolvedAddress(server);
        if (!address)
            co_return u"invalid DNS server: %1"_s.arg(server);
        servers.append(*address);
    }
    QList<QByteArray> domains;
    for (const QString& domain : validMatchDomains(settings.matchDomains))
        domains.append(domain.toUtf8());

    // Nothing is rolled back when a later call fails: the servers set here stay on the link until
    // `revert` or another `apply`.
    BusMessage dns = managerCall("SetLinkDNS");
    const bool dnsBuilt = dns && appendServers(dns.get(), qint32(linkIndex), servers) >= 0;
    if (auto error = co_await send("SetLinkDNS", std::move(dns), dnsBuilt))
        co_return error;
    BusMessage domainCall = managerCall("SetLinkDomains");
    const bool domainsBuilt
        = domainCall && appendDomains(domainCall.get(), qint32(linkIndex), domains, settings.matchDomainsNoSearch) >= 0;
    if (auto error = co_await send("SetLinkDomains", std::move(domainCall), domainsBuilt))
        co_return error;
    BusMessage defaultRoute = managerCall("SetLinkDefaultRoute");
    // The 0 is the boolean false: the link is not a default route for names outside the match
    // domains.
    const bool defaultRouteBuilt
        = defaultRoute && sd_bus_message_append(defaultRoute.get(), "ib", qint32(linkIndex), 0) >= 0;
    if (auto error = co_await send("SetLinkDefaultRoute", std::move(defaultRoute), defaultRouteBuilt))
        co_return error;
    // Answers cached before the change would otherwise outlive it.
    co_return co_await send("FlushCaches", managerCall("FlushCaches"), true);
}

QCoro::Task<std::optional<QString>> ResolvedSplitDns::revert(int linkIndex)
{
    // RevertLink drops the link's servers, domains and default-route setting together, so it
    // undoes a partly finished `apply` too.
    BusMessage revertCall = managerCall("RevertLink");
    const bool revertBuilt = revertCall && sd_bus_message_append(revertCall.get(), "i", qint32(linkIndex)) >= 0;
    if (auto error = co_await send("RevertLink", std::move(revertCall), revertBuilt))
        co_return error;
    // Without the flush, answers obtained from the link's servers could still be served from the
    // cache after the revert.
    co_return co_await send("FlushCaches", managerCall("FlushCaches"), true);
}

BusMessage ResolvedSplitDns::managerCall(const char* method) const
{
    return m_bus->methodCall(
        "org.freedesktop.resolve1", "/org/freedesktop/resolve1", "org.freedesktop.resolve1.Manager", method);
}

QCoro::Task<std::optional<QString>> ResolvedSplitDns::send(const char* member, BusMessage message, bool built)
{
    const QString method = QString::fromLatin1(member);
    // Tested before `built`, which is also false when there is no message; the other order would
    // report a missing bus connection as a call that cannot be built.
    if (!message)
        co_return u"%1 failed: not connected to the system bus"_s.arg(method);
    if (!built)
        co_return u"%1 failed: the call cannot be built"_s.arg(method);
    const BusMessage reply = co_await m_bus->call(std::move(message), kCallTimeout);
    if (!reply)
        co_return u"%1 failed: the call cannot be sent"_s.arg(method);
    // A reply can itself be a D-Bus error, so having one is not yet success.
    if (const QString error = busErrorText(reply.get()); !error.isEmpty())
        co_return u"%1 failed: %2"_s.arg(method, error);
    co_return std::nullopt;
}

} // namespace vantrel
