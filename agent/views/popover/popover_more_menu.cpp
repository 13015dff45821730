/*
 * Draws a circled ellipsis as the label of a button and opens a menu below the button on a click.
 * The label's painting and hit testing share one circle calculation, so the clickable shape
 * follows the visible one.
 */
#include "agent/views/popover/popover_more_menu.h"

#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/popover/uninstall_relaunch.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr double kSymbolFontSize = 13;
// Between the button and the menu it opens.
constexpr int kMenuGap = 6;

class EllipsisCircleLabel final : public ButtonLabel
{
public:
    QSizeF idealSize() const override { return {PopoverMoreMenu::kSide, PopoverMoreMenu::kSide}; }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = circleIn(rect);
        painter.setPen(QPen(brandColor(BrandColor::Border), 1));
        painter.setBrush(brandColor(BrandColor::Surface));
        // Drawn half a pixel inside the circle so that the one-pixel outline does not spill over
        // its edge.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const double side = symbolSide(kSymbolFontSize);
        paintSymbol(painter, u"ellipsis"_s, QRectF(circle.center() - QPointF(side, side) / 2, QSizeF(side, side)),
            brandColor(BrandColor::InkMuted));
    }

    QPainterPath hitShape(const QRectF& rect) const override
    {
        QPainterPath path;
        path.addEllipse(circleIn(rect));
        return path;
    }

    QString accessibleText() const override { return u"More"_s; }

private:
    static QRectF circleIn(const QRectF& rect)
    {
        // The largest circle that fits, centred: a rect of 28 by 40 gives a diameter of 28.
        const double side = std::min(rect.width(), rect.height());
        return QRectF(rect.center() - QPointF(side, side) / 2, QSizeF(side, side));
    }
};

} // namespace

PopoverMoreMenu::PopoverMoreMenu(QWidget* parent)
    : StyledButton(std::make_unique<PlainPointerButtonStyle>(), std::make_unique<EllipsisCircleLabel>(), parent)
{
    setFixedSize(kSide, kSide);
    setToolTip(u"More"_s);
    // The menu is a member and also has the button as parent; members are destroyed before the
    // `QWidget` base deletes its children, so it is not deleted twice.
    addUninstallItem(m_menu);
    // The menu's top left corner goes 28 + 6 = 34 pixels below the button's top, level with its
    // left edge. `popup` returns at once instead of waiting for a choice.
    connect(
        this, &QAbstractButton::clicked, this, [this] { m_menu.popup(mapToGlobal(QPoint(0, height() + kMenuGap))); });
}

} // namespace vantrel
