#include "platform/authorization/polkit_admin_approval.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include <qcorodbuspendingcall.h>

namespace vantrel {

namespace {

constexpr quint32 kAllowUserInteraction = 0x1;
// Long enough for a person to type a password; polkit ends an unanswered prompt itself.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;

QDBusArgument busNameSubject(const QString& busName)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << QStringLiteral("system-bus-name");
    argument << QVariantMap {{QStringLiteral("name"), busName}};
    argument.endStructure();
    return argument;
}

QDBusArgument noDetails()
{
    QDBusArgument argument;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    argument.endMap();
    return argument;
}

bool isAuthorized(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    if (result.currentSignature() != QLatin1String("(bba{ss})"))
        return false;
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    return authorized;
}

} // namespace

PolkitAdminApproval::PolkitAdminApproval(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<bool> PolkitAdminApproval::requestApproval(QString actionId)
{
    if (!m_bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(busNameSubject(m_bus.baseService())) << actionId << QVariant::fromValue(noDetails())
         << kAllowUserInteraction << QString();
    const QDBusPendingCall pending = m_bus.asyncCall(call, kCallTimeoutMs);
    const QDBusMessage reply = co_await pending;
    co_return isAuthorized(reply);
}

} // namespace vantrel
