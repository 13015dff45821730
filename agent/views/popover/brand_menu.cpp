#include "agent/views/popover/brand_menu.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/popover_placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantrel {

namespace {

constexpr int kRadius = 10;
constexpr int kItemRadius = 6;

QString css(BrandColor color)
{
    return brandColor(color).name(QColor::HexArgb);
}

} // namespace

BrandMenu::BrandMenu(QWidget* parent)
    : QMenu(parent)
{
    // The rounded corners show what is behind the menu; a square shadow of the platform would not follow them.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(systemFont(13));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, &BrandMenu::applyStyle);
    // A compositing manager may have started or stopped since the menu last opened.
    connect(this, &QMenu::aboutToShow, this, &BrandMenu::applyStyle);
    applyStyle();
}

void BrandMenu::applyStyle()
{
    // Without a compositing manager the window system shows a translucent corner as black: the menu is then a
    // plain opaque rectangle.
    const int radius = ViewEnvironment::current().windowsComposite() ? kRadius : 0;
    const QString sheet
        = QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %5px; padding: 5px; }"
                         "QMenu::item { color: %3; background: transparent; padding: 7px 14px; "
                         "border-radius: %6px; }"
                         "QMenu::item:selected { color: %4; background: %7; }"
                         "QMenu::item:disabled { color: %8; }"
                         "QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }")
              .arg(css(BrandColor::Surface), css(BrandColor::Border), css(BrandColor::Ink), css(BrandColor::OnBrand))
              .arg(radius)
              .arg(kItemRadius)
              .arg(css(BrandColor::Brand), css(BrandColor::InkMuted));
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void BrandMenu::showEvent(QShowEvent* event)
{
    // Moved before the window maps, so it never shows first where it was asked to pop up.
    if (const auto anchor = m_anchor ? m_anchor() : std::nullopt) {
        const QScreen* screen = QGuiApplication::screenAt(anchor->center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            move(popoverGeometry(size(), anchor, pos(), screen->availableGeometry()).topLeft());
    }
    QMenu::showEvent(event);
}

} // namespace vantrel
