#pragma once

#include "platform/authorization/polkit_check_flags.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vantrel {

// polkit's answer for an action: granted, granted once somebody authenticates (a prompt), or refused.
enum class PolkitAnswer { authorized, challenge, notAuthorized };

// polkit's CheckAuthorization, shared by the approval and the authority; they differ only in the
// subject, the flags and how long they wait.
QDBusPendingCall callPolkitCheckAuthorization(
    QDBusConnection& bus, const QDBusArgument& subject, const QString& actionId, quint32 flags, int timeoutMs);

// The answer of a well-formed "(bba{ss})" reply; none for anything else.
std::optional<PolkitAnswer> polkitAnswer(const QDBusMessage& reply);
// True only for a well-formed reply that grants the action.
bool isPolkitAuthorized(const QDBusMessage& reply);

// The subject of a process by its name on the bus; polkit finds the process and its user itself.
QDBusArgument busNameSubject(const QString& busName);

// polkit's answer for `actionId` and this process, asked without letting polkit prompt anybody; none when
// polkit cannot be asked. A challenge means that running a program under the action (pkexec) will prompt.
QCoro::Task<std::optional<PolkitAnswer>> checkOwnAuthorization(QString actionId, QDBusConnection bus);

} // namespace vantrel
