/*
 * Presents one tray item through either of two mechanisms and forwards their signals as its own.
 * The StatusNotifierItem exists throughout, while the system tray icon is created and destroyed by
 * `chooseKind` as a watcher goes or comes. Icon and tooltip are therefore stored here as well as
 * passed on, so that an icon created later starts with the current ones. Nothing is embedded until
 * `show` has been called.
 */
#include "agent/views/popover/desktop_tray_item.h"

#include "core/kit/identifiers.h"

namespace vantrel {

DesktopTrayItem::DesktopTrayItem(QDBusConnection bus, QObject* parent)
    : TrayItem(parent)
    , m_item(QLatin1String(ids::kAgentBundleIdentifier), tr("Vantrel AI Blocker"), std::move(bus))
{
    connect(&m_item, &StatusNotifierItem::activated, this, &TrayItem::activated);
    connect(&m_item, &StatusNotifierItem::contextMenuRequested, this, &TrayItem::contextMenuRequested);
    connect(&m_item, &StatusNotifierItem::hasWatcherChanged, this, &DesktopTrayItem::chooseKind);
    connect(&m_item, &StatusNotifierItem::shownChanged, this, &TrayItem::shownChanged);
}

DesktopTrayItem::~DesktopTrayItem() = default;

void DesktopTrayItem::setIcon(const QIcon& icon)
{
    m_icon = icon;
    m_item.setIcon(icon);
    if (m_embedded)
        m_embedded->setIcon(icon);
}

void DesktopTrayItem::setToolTip(const QString& text)
{
    m_toolTip = text;
    m_item.setToolTip(text);
    if (m_embedded)
        m_embedded->setToolTip(text);
}

void DesktopTrayItem::show()
{
    // Must be set before `chooseKind`, which does nothing until then; watcher changes before this
    // point are ignored too.
    m_offered = true;
    m_item.show();
    chooseKind();
}

bool DesktopTrayItem::isShown() const
{
    return m_item.isShown() || (m_embedded && QSystemTrayIcon::isSystemTrayAvailable());
}

std::optional<QRect> DesktopTrayItem::geometry() const
{
    // A position is known only for the embedded icon; with a watcher running, callers get no
    // rectangle and must place themselves otherwise.
    if (!m_embedded || m_item.hasWatcher())
        return std::nullopt;
    const QRect geometry = m_embedded->geometry();
    return geometry.isEmpty() ? std::nullopt : std::optional(geometry);
}

// The system tray icon follows a tray that comes or goes by itself; it only has to give way to a watcher.
void DesktopTrayItem::chooseKind()
{
    if (!m_offered)
        return;
    if (m_item.hasWatcher()) {
        m_embedded.reset();
        return;
    }
    // Keeps the existing icon when called again without a watcher, for instance by a second
    // `show`.
    if (m_embedded)
        return;
    m_embedded = std::make_unique<QSystemTrayIcon>(m_icon);
    m_embedded->setToolTip(m_toolTip);
    connect(m_embedded.get(), &QSystemTrayIcon::activated, this, &DesktopTrayItem::embeddedActivated);
    m_embedded->show();
}

void DesktopTrayItem::embeddedActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The icon's geometry, not a point, tells where an embedded icon sits.
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit activated(std::nullopt);
        return;
    case QSystemTrayIcon::Context:
        emit contextMenuRequested(std::nullopt);
        return;
    // These reasons emit nothing, so only a plain click and a context request reach the listeners.
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        return;
    }
}

} // namespace vantrel
