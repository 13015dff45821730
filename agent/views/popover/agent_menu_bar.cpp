/*
 * Joins the tray item to the popover, the context menu and the session. Session signals go out to
 * the tray's icon and tooltip and to the label's inputs; tray signals come in through activated
 * and showContextMenu, which work out an anchor rectangle before they open anything. The last
 * place the tray named is remembered for openPopover, which has no click of its own to go by.
 */
#include "agent/views/popover/agent_menu_bar.h"

#include "agent/session/app_session.h"
#include "agent/session/process_flags.h"
#include "agent/views/app_scenes.h"
#include "agent/views/popover/desktop_tray_item.h"
#include "agent/views/popover/menu_bar_glyph.h"
#include "agent/views/popover/popover_root.h"
#include "agent/views/popover/popover_window.h"
#include "agent/views/popover/uninstall_relaunch.h"
#include "agent/views/view_environment.h"
#include "platform/logging/logger.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& trayLog()
{
    static const Logger log(u"tray"_s);
    return log;
}

QRect pointRect(QPoint point)
{
    return QRect(point, QSize(1, 1));
}

} // namespace

// The session is held by reference and captured by the label's callbacks, so it must outlive this
// object.
AgentMenuBar::AgentMenuBar(
    AppSession& session, std::unique_ptr<TrayItem> tray, std::function<QRect(QPoint)> popoverArea, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_tray(tray ? std::move(tray) : std::make_unique<DesktopTrayItem>())
    , m_popoverArea(popoverArea ? std::move(popoverArea) : PopoverWindow::availableAreaAt)
    , m_label(SurfaceRequests::shared(),
          {
              [&session] { return SurfaceInputs::of(session); },
              [this] { openPopover(); },
              [] { AppScenes::shared().openWindow(AppScenes::kOnboardingWindow); },
              isUninstallMode(),
          })
{
    // Leaving here skips the wiring, the tray item, the bootstrap and the label's appear call.
    if (isUninstallMode())
        return;

    addUninstallItem(m_contextMenu);
    // Where the menu is ours, it opens attached to the tray item.
    m_contextMenu.setAnchor([this] { return m_menuAnchor; });
    connect(m_tray.get(), &TrayItem::activated, this, &AgentMenuBar::activated);
    connect(m_tray.get(), &TrayItem::contextMenuRequested, this, &AgentMenuBar::showContextMenu);

    connect(&m_session, &AppSession::unseenResolutionCountChanged, this, [this] {
        updateGlyph();
        updateText();
    });
    connect(&m_session, &AppSession::isLinkedChanged, this, &AgentMenuBar::updateText);
    connect(&m_session.tunnel(), &TunnelManager::statusChanged, this, &AgentMenuBar::updateText);

    // The list deduces a single pointer type, so a signal added here must have the same signature
    // as the others.
    for (const auto signal : {&AppSession::isLinkingChanged, &AppSession::destinationChanged,
             &AppSession::isLinkedChanged, &AppSession::managedEnrollmentChanged, &AppSession::opensAtLinkWallChanged})
        connect(&m_session, signal, &m_label, &MenuBarLabel::inputsChanged);

    // Icon and tooltip are set before the item is shown, so it never appears without them.
    updateGlyph();
    updateText();
    m_tray->show();
    reportMissingTray(m_trayGrace.restart());
    m_session.bootstrap();
    m_label.appear();
}

// Defined here because the header only forward-declares PopoverWindow, and the unique_ptr needs
// the full type to delete it.
AgentMenuBar::~AgentMenuBar() = default;

void AgentMenuBar::openPopover()
{
    // The item's own geometry comes first. The remembered place counts only while a tray shows the
    // item, since it outlasts the tray; with neither, the popover gets an empty anchor.
    std::optional<QRect> anchor = m_tray->geometry();
    if (!anchor && m_lastActivation && trayShown())
        anchor = pointRect(*m_lastActivation);
    popover().openAt(anchor);
}

void AgentMenuBar::installContextMenu()
{
    m_contextMenuInstalled = !isUninstallMode();
}

bool AgentMenuBar::trayShown() const
{
    return m_tray->isShown();
}

bool AgentMenuBar::endsWhenOnboardingCloses() const
{
    return !isUninstallMode() && !trayShown() && !m_session.isLinked();
}

void AgentMenuBar::activated(std::optional<QPoint> at)
{
    // Remembered even when the click leads to the context menu, as openPopover may need it later.
    if (at)
        m_lastActivation = at;
    // Control-click is the one-button way to the context menu.
    if (m_contextMenuInstalled && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier))
        showContextMenu(at);
    else
        popover().toggleAt(clickAnchor(at));
}

void AgentMenuBar::showContextMenu(std::optional<QPoint> at)
{
    if (!m_contextMenuInstalled)
        return;
    if (at)
        m_lastActivation = at;
    // Set before popup because the menu reads it through the callback given in the constructor.
    // Assigning the geometry, even an empty one, also clears the anchor of an earlier opening.
    m_menuAnchor = m_tray->geometry();
    if (!m_menuAnchor && at)
        m_menuAnchor = pointRect(*at);
    m_contextMenu.popup(at.value_or(QCursor::pos()));
}

std::optional<QRect> AgentMenuBar::clickAnchor(std::optional<QPoint> at) const
{
    // Both paths give a rectangle: the item's geometry, else a single point at the click or the
    // pointer.
    if (const auto geometry = m_tray->geometry())
        return geometry;
    return pointRect(at.value_or(QCursor::pos()));
}

QCoro::Task<> AgentMenuBar::reportMissingTray(CancelToken token)
{
    // The object may be destroyed during the wait, so after it no member is touched until `self`
    // has been checked.
    const QPointer<AgentMenuBar> self(this);
    const bool waited = co_await ViewEnvironment::current().clock().sleep(kTrayGrace, token);
    if (waited && self && !self->trayShown())
        trayLog().notice(u"no system tray is available; the agent runs on without its tray icon"_s);
}

void AgentMenuBar::updateGlyph()
{
    m_tray->setIcon(menuBarGlyphIcon(m_session.unseenResolutionCount()));
}

void AgentMenuBar::updateText()
{
    // Built from the link state, the tunnel status and the unseen count, so a change of any of the
    // three has to lead here.
    m_tray->setToolTip(menuBarAccessibilityLabel(
        m_session.isLinked(), m_session.tunnel().status(), m_session.unseenResolutionCount()));
}

PopoverWindow& AgentMenuBar::popover()
{
    // Later calls return the same window, so every opening shares one PopoverRoot.
    if (!m_popover)
        m_popover = std::make_unique<PopoverWindow>(new PopoverRoot(m_session), nullptr, m_popoverArea);
    return *m_popover;
}

} // namespace vantrel
