#include "platform/dns_settings/split_dns_selector.h"

#include "platform/dns_settings/resolved_split_dns.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

#include <qcorodbus.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr int kCallTimeoutMs = 5'000;

QCoro::Task<bool> hasOwner(QDBusConnection bus, QString name)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"NameHasOwner"_s);
    message << name;
    const QDBusMessage reply = co_await bus.asyncCall(message, kCallTimeoutMs);
    co_return reply.type() == QDBusMessage::ReplyMessage&& reply.arguments().size() == 1
        && reply.arguments().constFirst().toBool();
}

} // namespace

QCoro::Task<std::unique_ptr<SplitDns>> selectSplitDns(QDBusConnection systemBus, DnsmasqSplitDns::Options dnsmasq)
{
    const bool resolvedRuns = co_await hasOwner(systemBus, u"org.freedesktop.resolve1"_s);
    if (resolvedRuns)
        co_return std::make_unique<ResolvedSplitDns>(systemBus);
    co_return std::make_unique<DnsmasqSplitDns>(std::move(dnsmasq));
}

} // namespace vantrel
