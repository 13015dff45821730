#pragma once

#include "agent/views/popover/brand_menu.h"
#include "agent/views/popover/menu_bar_label.h"
#include "agent/views/popover/tray_item.h"
#include "core/kit/task_slot.h"

#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class AppSession;
class PopoverRoot;
class PopoverWindow;

// The agent's presence in the panel: the tray item with its glyph and text, the popover it opens on a
// click and the context menu it opens on a right click or a Control-click. Made once by the program entry,
// after the application object; it shows the tray item, starts the session's bootstrap and serves surface
// requests from then on, also where no tray shows the item. The popover is built when it first opens and
// kept from then on. In uninstall mode no tray item is shown and nothing opens. Main thread.
class AgentMenuBar final : public QObject
{
    Q_OBJECT

public:
    // Panels may come up after the agent at login; only a tray still missing after this is reported.
    static constexpr std::chrono::seconds kTrayGrace {10};

    // Without `tray`, the desktop's own; the popover stays within `popoverArea`, by default the free area of
    // the screen it opens on.
    explicit AgentMenuBar(AppSession& session, std::unique_ptr<TrayItem> tray = nullptr,
        std::function<QRect(QPoint)> popoverArea = {}, QObject* parent = nullptr);
    ~AgentMenuBar() override;

    // Opens the popover where the user sees it: at the tray item, or, without a tray, in the middle of the
    // screen with the pointer. An open popover is brought forward.
    void openPopover();
    // Gives the tray item its context menu (right click, or Control-click). Part of the launch work, so
    // that a copy that ends itself at once never offers it; later calls change nothing.
    void installContextMenu();
    // A tray shows the item now.
    bool trayShown() const;
    // Without a tray and a link, the onboarding window is the agent's only surface: once the user closed it,
    // the agent has nothing to show and nothing to do until it is opened again.
    bool endsWhenOnboardingCloses() const;

private:
    void activated(std::optional<QPoint> at);
    void showContextMenu(std::optional<QPoint> at);
    void updateGlyph();
    void updateText();
    // Where a click at `at` opens the popover: the icon, the place the tray named, else the pointer.
    std::optional<QRect> clickAnchor(std::optional<QPoint> at) const;
    QCoro::Task<> reportMissingTray(CancelToken token);
    // Made on the first open: an agent that only sits in the tray never pays for the popover's views.
    PopoverWindow& popover();

    AppSession& m_session;
    std::unique_ptr<TrayItem> m_tray;
    std::function<QRect(QPoint)> m_popoverArea;
    BrandMenu m_contextMenu;
    bool m_contextMenuInstalled = false;
    std::optional<QRect> m_menuAnchor;
    // The place the tray named last: the best guess of where its item sits when it gives no geometry.
    std::optional<QPoint> m_lastActivation;
    std::unique_ptr<PopoverWindow> m_popover;
    MenuBarLabel m_label;
    TaskSlot m_trayGrace;
};

} // namespace vantrel
