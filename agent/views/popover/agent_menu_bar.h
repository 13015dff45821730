#pragma once

#include "agent/views/popover/menu_bar_label.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace vantrel {

class AppSession;
class PopoverRoot;
class PopoverWindow;

// The agent's presence in the panel: the tray item with its glyph and text, the popover it opens on a
// click and the context menu it opens on a right click or a Control-click. In uninstall mode no tray item
// is shown and nothing opens. Made once by the program entry, after the application object; main thread.
class AgentMenuBar final : public QObject
{
    Q_OBJECT

public:
    explicit AgentMenuBar(AppSession& session, QObject* parent = nullptr);
    ~AgentMenuBar() override;

    // Opens the popover next to the tray item.
    void openPopover();

    QSystemTrayIcon& trayIcon() { return m_tray; }
    PopoverWindow& popover() const { return *m_popover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void updateGlyph();
    void updateText();
    std::optional<QRect> trayGeometry() const;

    AppSession& m_session;
    QSystemTrayIcon m_tray;
    QMenu m_contextMenu;
    std::unique_ptr<PopoverWindow> m_popover;
    MenuBarLabel m_label;
};

} // namespace vantrel
