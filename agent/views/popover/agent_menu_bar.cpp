#include "agent/views/popover/agent_menu_bar.h"

#include "agent/session/app_session.h"
#include "agent/session/process_flags.h"
#include "agent/views/app_scenes.h"
#include "agent/views/popover/menu_bar_glyph.h"
#include "agent/views/popover/popover_root.h"
#include "agent/views/popover/popover_window.h"
#include "agent/views/popover/uninstall_relaunch.h"

#include <QCursor>
#include <QGuiApplication>

namespace vantrel {

AgentMenuBar::AgentMenuBar(AppSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_label(SurfaceRequests::shared(),
          {
              [&session] { return SurfaceInputs::of(session); },
              [this] { openPopover(); },
              [] { AppScenes::shared().openWindow(AppScenes::kOnboardingWindow); },
              isUninstallMode(),
          })
{
    if (isUninstallMode())
        return;

    addUninstallItem(m_contextMenu);
    // Where the tray draws the menu itself this changes nothing; where the menu is ours, it opens at the icon.
    m_contextMenu.setAnchor([this] { return trayGeometry(); });
    connect(&m_tray, &QSystemTrayIcon::activated, this, &AgentMenuBar::activated);

    connect(&m_session, &AppSession::unseenResolutionCountChanged, this, [this] {
        updateGlyph();
        updateText();
    });
    connect(&m_session, &AppSession::isLinkedChanged, this, &AgentMenuBar::updateText);
    connect(&m_session.tunnel(), &TunnelManager::statusChanged, this, &AgentMenuBar::updateText);

    for (const auto signal : {&AppSession::isLinkingChanged, &AppSession::destinationChanged,
             &AppSession::isLinkedChanged, &AppSession::managedEnrollmentChanged, &AppSession::opensAtLinkWallChanged})
        connect(&m_session, signal, &m_label, &MenuBarLabel::inputsChanged);

    updateGlyph();
    updateText();
    m_tray.show();
    m_session.bootstrap();
    m_label.appear();
}

AgentMenuBar::~AgentMenuBar() = default;

void AgentMenuBar::openPopover()
{
    if (m_tray.isVisible())
        popover().openAt(trayGeometry());
}

void AgentMenuBar::installContextMenu()
{
    if (m_tray.isVisible())
        m_tray.setContextMenu(&m_contextMenu);
}

void AgentMenuBar::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // Control-click is the one-button way to the context menu.
    if (m_tray.contextMenu() && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
        m_contextMenu.popup(QCursor::pos());
    else
        popover().toggleAt(trayGeometry());
}

void AgentMenuBar::updateGlyph()
{
    m_tray.setIcon(menuBarGlyphIcon(m_session.unseenResolutionCount()));
}

void AgentMenuBar::updateText()
{
    m_tray.setToolTip(menuBarAccessibilityLabel(
        m_session.isLinked(), m_session.tunnel().status(), m_session.unseenResolutionCount()));
}

PopoverWindow& AgentMenuBar::popover()
{
    if (!m_popover)
        m_popover = std::make_unique<PopoverWindow>(new PopoverRoot(m_session));
    return *m_popover;
}

std::optional<QRect> AgentMenuBar::trayGeometry() const
{
    const QRect geometry = m_tray.geometry();
    if (geometry.isEmpty())
        return std::nullopt;
    return geometry;
}

} // namespace vantrel
