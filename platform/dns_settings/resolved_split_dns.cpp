#include "platform/dns_settings/resolved_split_dns.h"

#include "platform/dns_settings/dns_name.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QHostAddress>
#include <QtEndian>

#include <qcorodbus.h>

#include <sys/socket.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr int kCallTimeoutMs = 10'000;

// (iay): address family and the address in network byte order.
struct ResolvedAddress
{
    qint32 family = 0;
    QByteArray address;
};

// (sb): a domain and whether it only routes queries.
struct ResolvedDomain
{
    QString domain;
    bool routingOnly = true;
};

} // namespace

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::ResolvedAddress)
Q_DECLARE_METATYPE(vantrel::ResolvedDomain)

namespace vantrel {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedAddress& value)
{
    argument.beginStructure();
    argument << value.family << value.address;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedAddress& value)
{
    argument.beginStructure();
    argument >> value.family >> value.address;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ResolvedDomain& value)
{
    argument.beginStructure();
    argument << value.domain << value.routingOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ResolvedDomain& value)
{
    argument.beginStructure();
    argument >> value.domain >> value.routingOnly;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<ResolvedAddress>();
        qDBusRegisterMetaType<QList<ResolvedAddress>>();
        qDBusRegisterMetaType<ResolvedDomain>();
        qDBusRegisterMetaType<QList<ResolvedDomain>>();
    });
}

std::optional<ResolvedAddress> resolvedAddress(const QString& text)
{
    QHostAddress address;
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

} // namespace

ResolvedSplitDns::ResolvedSplitDns(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    registerTypes();
}

QCoro::Task<std::optional<QString>> ResolvedSplitDns::apply(int linkIndex, DNSSettings settings)
{
    QList<ResolvedAddress> servers;
    for (const QString& server : settings.servers) {
        const auto address = resolvedAddress(server);
        if (!address)
            co_return u"invalid DNS server: %1"_s.arg(server);
        servers.append(*address);
    }
    QList<ResolvedDomain> domains;
    for (const QString& domain : validMatchDomains(settings.matchDomains))
        domains.append({domain, settings.matchDomainsNoSearch});

    // Argument lists are built outside the awaits: g++ 12 miscompiles braced lists inside co_await.
    const QVariantList dnsArguments {qint32(linkIndex), QVariant::fromValue(servers)};
    if (auto error = co_await call(u"SetLinkDNS"_s, dnsArguments))
        co_return error;
    const QVariantList domainArguments {qint32(linkIndex), QVariant::fromValue(domains)};
    if (auto error = co_await call(u"SetLinkDomains"_s, domainArguments))
        co_return error;
    const QVariantList defaultRouteArguments {qint32(linkIndex), false};
    if (auto error = co_await call(u"SetLinkDefaultRoute"_s, defaultRouteArguments))
        co_return error;
    // Answers cached before the change would otherwise outlive it.
    co_return co_await call(u"FlushCaches"_s, QVariantList());
}

QCoro::Task<std::optional<QString>> ResolvedSplitDns::revert(int linkIndex)
{
    const QVariantList revertArguments {qint32(linkIndex)};
    if (auto error = co_await call(u"RevertLink"_s, revertArguments))
        co_return error;
    co_return co_await call(u"FlushCaches"_s, QVariantList());
}

QCoro::Task<std::optional<QString>> ResolvedSplitDns::call(QString method, QVariantList arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        u"org.freedesktop.resolve1"_s, u"/org/freedesktop/resolve1"_s, u"org.freedesktop.resolve1.Manager"_s, method);
    message.setArguments(arguments);
    const QDBusMessage reply = co_await m_bus.asyncCall(message, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        co_return u"%1 failed: %2: %3"_s.arg(method, reply.errorName(), reply.errorMessage());
    co_return std::nullopt;
}

} // namespace vantrel
