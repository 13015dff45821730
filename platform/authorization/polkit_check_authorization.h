#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>

namespace vantrel {

// CheckAuthorization's flag that lets polkit ask the subject's user for an administrator first.
inline constexpr quint32 kPolkitAllowUserInteraction = 0x1;

// polkit's CheckAuthorization, shared by the approval and the authority; they differ only in the
// subject, the flags and how long they wait.
QDBusPendingCall callPolkitCheckAuthorization(
    QDBusConnection& bus, const QDBusArgument& subject, const QString& actionId, quint32 flags, int timeoutMs);

// True only for a well-formed "(bba{ss})" reply whose first field grants the action.
bool isPolkitAuthorized(const QDBusMessage& reply);

} // namespace vantrel
