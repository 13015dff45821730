#include "platform/authorization/polkit_admin_authority.h"

#include "platform/logging/logger.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include <qcorodbuspendingcall.h>

namespace vantrel {

namespace {

// Below the agent's own wait for the call that needs the answer.
constexpr int kCallTimeoutMs = 3000;

const Logger& authorizationLog()
{
    static const Logger log(QStringLiteral("authorization"));
    return log;
}

QDBusArgument unixProcessSubject(const AuthorizationSubject& subject)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << QStringLiteral("unix-process");
    argument << QVariantMap {
        {QStringLiteral("pid"), QVariant::fromValue(quint32(subject.pid))},
        {QStringLiteral("start-time"), QVariant::fromValue(quint64(subject.startTime))},
        {QStringLiteral("uid"), QVariant::fromValue(qint32(subject.uid))},
    };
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

PolkitAdminAuthority::PolkitAdminAuthority(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<bool> PolkitAdminAuthority::checkAuthorization(QString actionId, AuthorizationSubject subject)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(unixProcessSubject(subject)) << actionId << QVariant::fromValue(noDetails())
         << quint32(0) << QString();
    const QDBusPendingCall pending = m_bus.asyncCall(call, kCallTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        authorizationLog().error(
            QStringLiteral("authorization check failed action=%1 error=%2").arg(actionId, reply.errorName()));
    co_return isAuthorized(reply);
}

} // namespace vantrel
