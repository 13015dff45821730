#include "platform/authorization/polkit_admin_authority.h"

#include "platform/authorization/polkit_check_flags.h"
#include "platform/logging/logger.h"

#include <systemd/sd-bus.h>

namespace vantrel {

namespace {

// Below the agent's own wait for the call that needs the answer.
constexpr std::chrono::milliseconds kCallTimeout {3000};
// Long enough for a person to type a password, and still a bound on what a user who leaves the prompt open
// can hold.
constexpr std::chrono::milliseconds kPromptTimeout {2 * 60 * 1000};

const Logger& authorizationLog()
{
    static const Logger log(QStringLiteral("authorization"));
    return log;
}

// CheckAuthorization((sa{sv}) subject, s action, a{ss} details, u flags, s cancellation id) for a
// "unix-process" subject.
bool appendCheck(sd_bus_message* call, const QByteArray& actionId, const AuthorizationSubject& subject, quint32 flags)
{
    return sd_bus_message_append(call, "(sa{sv})", "unix-process", 3, "pid", "u", quint32(subject.pid), "start-time",
               "t", quint64(subject.startTime), "uid", "i", qint32(subject.uid))
        >= 0
        && sd_bus_message_append(call, "sa{ss}us", actionId.constData(), 0, flags, "") >= 0;
}

// True only for a well-formed "(bba{ss})" reply that grants the action.
bool isAuthorized(sd_bus_message* reply)
{
    int authorized = 0;
    int challenge = 0;
    return sd_bus_message_has_signature(reply, "(bba{ss})") > 0
        && sd_bus_message_enter_container(reply, 'r', "bba{ss}") >= 0
        && sd_bus_message_read(reply, "bb", &authorized, &challenge) >= 0 && authorized;
}

} // namespace

PolkitAdminAuthority::PolkitAdminAuthority(std::shared_ptr<BusConnection> bus)
    : m_bus(std::move(bus))
    , m_failedLog(authorizationLog(), LogLevel::error, QStringLiteral("authorization check failed"))
{ }

QCoro::Task<bool> PolkitAdminAuthority::checkAuthorization(
    QString actionId, AuthorizationSubject subject, AuthorizationPrompt prompt)
{
    const bool mayPrompt = prompt == AuthorizationPrompt::allowed;
    BusMessage call = m_bus->methodCall("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
        "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    const bool built = call
        && appendCheck(
            call.get(), actionId.toUtf8(), subject, mayPrompt ? kPolkitAllowUserInteraction : kPolkitNoUserInteraction);
    BusMessage reply;
    if (built)
        reply = co_await m_bus->call(std::move(call), mayPrompt ? kPromptTimeout : kCallTimeout);
    if (!reply || sd_bus_message_is_method_error(reply.get(), nullptr)) {
        const sd_bus_error* error = reply ? sd_bus_message_get_error(reply.get()) : nullptr;
        const QString errorName = error && error->name ? QString::fromUtf8(error->name)
                                                       : QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
        m_failedLog.write(
            subject.uid, QStringLiteral("authorization check failed action=%1 error=%2").arg(actionId, errorName));
        co_return false;
    }
    co_return isAuthorized(reply.get());
}

} // namespace vantrel
