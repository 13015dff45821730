#include "platform/authorization/polkit_admin_approval.h"

#include "platform/authorization/polkit_check_authorization.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <qcorodbuspendingcall.h>

namespace vantrel {

namespace {

// Long enough for a person to type a password; polkit ends an unanswered prompt itself.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;

} // namespace

PolkitAdminApproval::PolkitAdminApproval(QDBusConnection bus)
    : m_bus(std::move(bus))
{ }

QCoro::Task<bool> PolkitAdminApproval::requestApproval(QString actionId)
{
    if (!m_bus.isConnected())
        co_return false;
    const QDBusArgument subject = busNameSubject(m_bus.baseService());
    const QDBusPendingCall pending
        = callPolkitCheckAuthorization(m_bus, subject, actionId, kPolkitAllowUserInteraction, kCallTimeoutMs);
    const QDBusMessage reply = co_await pending;
    co_return isPolkitAuthorized(reply);
}

} // namespace vantrel
