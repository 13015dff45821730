#include "platform/authorization/polkit_admin_authority.h"

#include "platform/authorization/polkit_check_authorization.h"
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
// Long enough for a person to type a password, and still a bound on what a user who leaves the prompt open
// can hold.
constexpr int kPromptTimeoutMs = 2 * 60 * 1000;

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

} // namespace

PolkitAdminAuthority::PolkitAdminAuthority(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<bool> PolkitAdminAuthority::checkAuthorization(
    QString actionId, AuthorizationSubject subject, AuthorizationPrompt prompt)
{
    const QDBusArgument processSubject = unixProcessSubject(subject);
    const bool mayPrompt = prompt == AuthorizationPrompt::allowed;
    const QDBusPendingCall pending = callPolkitCheckAuthorization(m_bus, processSubject, actionId,
        mayPrompt ? kPolkitAllowUserInteraction : kPolkitNoUserInteraction,
        mayPrompt ? kPromptTimeoutMs : kCallTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        authorizationLog().error(
            QStringLiteral("authorization check failed action=%1 error=%2").arg(actionId, reply.errorName()));
    co_return isPolkitAuthorized(reply);
}

} // namespace vantrel
