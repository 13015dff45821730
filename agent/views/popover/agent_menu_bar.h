#pragma once

#include "agent/views/popover/brand_menu.h"
#include "agent/views/popover/menu_bar_label.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace vantrel {

class AppSession;
class PopoverRoot;
class PopoverWindow;

// The agent's presence in the panel: the tray item with its glyph and text, the popover it opens on a
// click and the context menu it opens on a right click or a Control-click. Made once by the program entry,
// after the application object; it shows the tray item, starts the session's bootstrap and serves surface
// requests from then on. The popover is built when it first opens and kept from then on. In uninstall mode
// no tray item is shown and nothing opens. Main thread.
class AgentMenuBar final : public QObject
{
    Q_OBJECT

public:
    explicit AgentMenuBar(AppSession& session, QObject* parent = nullptr);
    ~AgentMenuBar() override;

    // Opens the popover next to the tray item, or brings an open one forward.
    void openPopover();
    // Gives the tray item its context menu (right click, or Control-click). Part of the launch work, so
    // that a copy that ends itself at once never offers it; later calls change nothing.
    void installContextMenu();

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void updateGlyph();
    void updateText();
    std::optional<QRect> trayGeometry() const;
    // Made on the first open: an agent that only sits in the tray never pays for the popover's views.
    PopoverWindow& popover();

    AppSession& m_session;
    QSystemTrayIcon m_tray;
    BrandMenu m_contextMenu;
    std::unique_ptr<PopoverWindow> m_popover;
    MenuBarLabel m_label;
};

} // namespace vantrel
