#pragma once

#include <QString>

class QMenu;

namespace vantrel {

// The one item of the tray's context menu and of the popover's more-actions menu.
inline const QString kUninstallItemTitle = QStringLiteral("Uninstall Vantrel…");

// Starts a new copy of the agent with "--uninstall", which asks for the administrator and then removes
// everything, this copy included. This copy keeps running. A copy that cannot start is logged and
// reported; nothing is shown. `program` is the agent's own executable unless a test names another.
void relaunchForUninstall(const QString& program = {});

// Adds the uninstall item to `menu`.
void addUninstallItem(QMenu& menu);

} // namespace vantrel
