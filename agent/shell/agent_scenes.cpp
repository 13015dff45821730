/*
 * Builds the agent's scene objects and hands their ownership to the caller. The tray item lasts
 * only as long as the caller keeps the returned object.
 */
#include "agent/shell/agent_scenes.h"

#include "agent/session/process_flags.h"
#include "agent/views/popover/brand_images.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vantrel {

namespace {

QIcon trayIcon()
{
    constexpr int kSize = 64;
    QPixmap pixmap(kSize, kSize);
    // A new pixmap's content is undefined, so it is cleared before painting; pixels the shield
    // leaves uncovered stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBrandImage(painter, BrandImage::MenuBarShield, QRectF(0, 0, kSize, kSize));
    return QIcon(pixmap);
}

} // namespace

std::unique_ptr<QObject> makeMenuBarScene(AppSession&)
{
    auto icon = std::make_unique<QSystemTrayIcon>(trayIcon());
    // An uninstall run shows no tray item.
    if (!isUninstallMode())
        icon->show();
    return icon;
}

std::unique_ptr<QWidget> makeOnboardingScene(AppSession&)
{
    return std::make_unique<QWidget>();
}

} // namespace vantrel
