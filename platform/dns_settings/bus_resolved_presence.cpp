#include "platform/dns_settings/bus_resolved_presence.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>

#include <qcorodbus.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr int kCallTimeoutMs = 5'000;

} // namespace

BusResolvedPresence::BusResolvedPresence(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

BusResolvedPresence::~BusResolvedPresence() = default;

QCoro::Task<bool> BusResolvedPresence::watch(std::function<void(bool running)> onChange)
{
    if (!m_bus.isConnected())
        co_return false;
    // Watching starts before the question, so that no change falls between the two.
    m_watcher = std::make_unique<QDBusServiceWatcher>(kServiceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
        [onChange](const QString&, const QString&, const QString& newOwner) { onChange(!newOwner.isEmpty()); });
    QDBusMessage message = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"NameHasOwner"_s);
    message << kServiceName;
    const QDBusMessage reply = co_await m_bus.asyncCall(message, kCallTimeoutMs);
    const bool running = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
        && reply.arguments().constFirst().toBool();
    co_return running;
}

} // namespace vantrel
