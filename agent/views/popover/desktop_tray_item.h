#pragma once

#include "agent/views/popover/tray_item.h"
#include "platform/desktop/status_notifier_item.h"

#include <QSystemTrayIcon>

#include <memory>

namespace vantrel {

// The tray item on a Linux desktop: a StatusNotifierItem wherever a watcher runs on the session bus, else a
// system tray (XEmbed) icon. The product's name is the title hosts list it under.
class DesktopTrayItem final : public TrayItem
{
    Q_OBJECT

public:
    explicit DesktopTrayItem(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopTrayItem() override;

    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void show() override;
    bool isShown() const override;
    std::optional<QRect> geometry() const override;

private:
    void chooseKind();
    void embeddedActivated(QSystemTrayIcon::ActivationReason reason);

    StatusNotifierItem m_item;
    // Only while no watcher runs: made later, it would register itself as a second StatusNotifierItem.
    std::unique_ptr<QSystemTrayIcon> m_embedded;
    QIcon m_icon;
    QString m_toolTip;
    bool m_shown = false;
    bool m_offered = false;
};

} // namespace vantrel
