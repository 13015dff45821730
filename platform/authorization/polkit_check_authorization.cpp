/*
 * Builds polkit CheckAuthorization calls over Qt's D-Bus classes and reads their replies. A caller
 * makes a subject, sends the call without blocking, awaits the reply and has it parsed into one of
 * three answers or none. The check of this process's own authorization runs that whole path.
 */
#include "platform/authorization/polkit_check_authorization.h"

#include <QMap>
#include <QVariant>
#include <QVariantMap>

#include <qcorodbuspendingcall.h>

namespace vantrel {

namespace {

constexpr int kOwnCheckTimeoutMs = 3000;

QDBusArgument noDetails()
{
    // Even an empty map must declare its key and value types, or the call's signature would not
    // match.
    QDBusArgument argument;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    argument.endMap();
    return argument;
}

} // namespace

QDBusPendingCall callPolkitCheckAuthorization(
    QDBusConnection& bus, const QDBusArgument& subject, const QString& actionId, quint32 flags, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    // The order is fixed by the method's signature: subject, action, details, flags, cancellation
    // id.
    call << QVariant::fromValue(subject) << actionId << QVariant::fromValue(noDetails()) << flags << QString();
    return bus.asyncCall(call, timeoutMs);
}

std::optional<PolkitAnswer> polkitAnswer(const QDBusMessage& reply)
{
    // Error messages, including the one for a timeout, end here as no answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
    // Checked before reading, since extracting from a reply of another shape would not give
    // meaningful values.
    if (result.currentSignature() != QLatin1String("(bba{ss})"))
        return std::nullopt;
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    // A grant wins over the challenge flag: (true, true) is authorized, (false, true) a challenge,
    // (false, false) a refusal.
    if (authorized)
        return PolkitAnswer::authorized;
    return challenge ? PolkitAnswer::challenge : PolkitAnswer::notAuthorized;
}

bool isPolkitAuthorized(const QDBusMessage& reply)
{
    // An empty answer never equals a value, so a malformed or failed reply gives false.
    return polkitAnswer(reply) == PolkitAnswer::authorized;
}

QDBusArgument busNameSubject(const QString& busName)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << QStringLiteral("system-bus-name");
    // A variant map is sent as a{sv}, which gives the subject its (sa{sv}) shape.
    argument << QVariantMap {{QStringLiteral("name"), busName}};
    argument.endStructure();
    return argument;
}

QCoro::Task<std::optional<PolkitAnswer>> checkOwnAuthorization(QString actionId, QDBusConnection bus)
{
    // The subject is the connection's own unique bus name, which exists only while connected.
    if (!bus.isConnected())
        co_return std::nullopt;
    const QDBusArgument subject = busNameSubject(bus.baseService());
    const QDBusPendingCall pending
        = callPolkitCheckAuthorization(bus, subject, actionId, kPolkitNoUserInteraction, kOwnCheckTimeoutMs);
    const QDBusMessage reply = co_await pending;
    co_return polkitAnswer(reply);
}

} // namespace vantrel
