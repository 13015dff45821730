#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QString>

class QMenu;

namespace vantrel {

// The one item of the tray's context menu and of the popover's more-actions menu.
inline const QString kUninstallItemTitle = QStringLiteral("Uninstall Vantrel…");

// Starts a new copy of the agent with "--uninstall", which asks for the administrator and then removes
// everything, this copy included. This copy keeps running. The new copy runs in a scope of its own, so that
// stopping this copy's unit on the way does not end it. A copy that cannot start is logged and reported, and
// the answer is false. `program` is the agent's own executable unless a test names another.
bool relaunchForUninstall(UserServiceManager& services, const QString& program = {});
// The same with this user's service manager; a copy that cannot start is also told to the user.
void relaunchForUninstall();

// Tells the user, in a message window that waits to be closed, why an uninstall did not happen.
void showUninstallProblem(const QString& text);

// Adds the uninstall item to `menu`.
void addUninstallItem(QMenu& menu);

} // namespace vantrel
