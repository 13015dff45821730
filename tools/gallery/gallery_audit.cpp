/*
 * Walks the widgets beneath a root and reports, as readable lines, those too small for their
 * content, those cut off by their parent and scroll areas that hide content without a bar.
 * auditView picks the widgets that would show and passes each to the fit, clip and scroll checks,
 * which append to one shared list. It only reads the view's geometry, so the layout must be
 * settled before it runs; an empty list means no fault was found.
 */
#include "tools/gallery/gallery_audit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

namespace vantrel::gallery {

namespace {

// A shadow cut where its alpha is below this (of 255, about 2 %) shows no edge.
constexpr int kVisibleShadowAlpha = 5;

QString className(const QWidget& widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    // "a::b::Card" gives "Card". Without a colon lastIndexOf answers -1, and the name is kept from
    // position 0.
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

QString textOf(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    // A button without text of its own falls through to its accessible name, so one that paints
    // its title can still be identified.
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty())
        return button->text();
    return widget.accessibleName();
}

// The widget, what it says, and the widgets it sits in, nearest first.
QString describe(const QWidget& widget, const QWidget& root)
{
    QString text = className(widget);
    // Up to 48 characters are kept whole; a longer text is cut to 47 plus the ellipsis, which
    // makes 48 again.
    if (const QString said = textOf(widget).simplified(); !said.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(said.size() > 48 ? said.left(47) + QChar(0x2026) : said);
    int shown = 0;
    // Stops after three ancestors or at the root, whichever comes first, to keep the line short.
    for (const QWidget* parent = widget.parentWidget(); parent && parent != &root && shown < 3;
         parent = parent->parentWidget(), ++shown)
        text += QStringLiteral(" in ") + className(*parent);
    return text;
}

// The viewport of a scroll area shows part of its content by design; the scroll check covers it.
bool isScrolledContent(const QWidget& widget)
{
    // Holds only for a direct child of the viewport. Widgets deeper inside the content are still
    // checked against their own parents.
    const QWidget* viewport = widget.parentWidget();
    const auto* area = viewport ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport;
}

// Text fields scroll their text and elide their placeholder by design; their insides are the field's own.
bool isTextField(const QWidget& widget)
{
    // Starts at the widget itself and climbs, so both the field and anything inside it count.
    for (const QWidget* w = &widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
            return true;
    }
    return false;
}

// The rectangle, in the widget's own coordinates, in which its drop shadow is visible: the shadow drawn
// for a solid rectangle of the widget's size, measured where its alpha reaches the visible threshold.
QRect visibleShadow(const QWidget& widget, const QGraphicsDropShadowEffect& effect)
{
    const QRect bounds = effect.boundingRectFor(QRectF(widget.rect())).toAlignedRect();
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(bounds.size());
    auto* probe = new QWidget(&host);
    // The shadow reaches to negative coordinates, so the probe is moved in by that much: bounds
    // that start at (-20, -16) put it at (20, 16). The result is moved back at the end.
    probe->setGeometry(QRect(-bounds.topLeft(), widget.size()));
    probe->setAutoFillBackground(true);
    // An effect belongs to one widget, and installing the original here would take it from the
    // audited one. Its settings are copied instead.
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(effect.blurRadius());
    shadow->setOffset(effect.offset());
    shadow->setColor(effect.color());
    probe->setGraphicsEffect(shadow);
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Only children are drawn, not the host's own background, which would fill the image and hide
    // the shadow's alpha.
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect visible;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) >= kVisibleShadowAlpha)
                visible |= QRect(x, y, 1, 1);
        }
    }
    // Joined with the widget's own rectangle, so a faint shadow never makes the result smaller
    // than the widget.
    return visible.translated(bounds.topLeft()) | widget.rect();
}

// Reports at most one fault per widget: height at the given width first, then the minimum size,
// then a button's title.
void auditFit(const QWidget& widget, const QWidget& root, QStringList& faults)
{
    if (isTextField(widget))
        return;
    const QSize size = widget.size();
    const QSizePolicy policy = widget.sizePolicy();
    if (widget.hasHeightForWidth()) {
        const int needed = widget.heightForWidth(size.width());
        if (needed > size.height()) {
            faults.append(QStringLiteral("%1: needs %2 px of height at its width, has %3")
                              .arg(describe(widget, root))
                              .arg(needed)
                              .arg(size.height()));
            return;
        }
    }
    // A scroll area's own minimum is room for bars it does not show; what it holds is checked by the scroll rule.
    const QSize minimum = qobject_cast<const QAbstractScrollArea*>(&widget)
        ? widget.minimumSize()
        : widget.minimumSizeHint().expandedTo(widget.minimumSize());
    // An Ignored policy means the widget accepts any size in that direction. Height is left out
    // for a height-for-width widget, whose need at its real width was checked above.
    const bool narrow = policy.horizontalPolicy() != QSizePolicy::Ignored && size.width() < minimum.width();
    const bool low = !widget.hasHeightForWidth() && policy.verticalPolicy() != QSizePolicy::Ignored
        && size.height() < minimum.height();
    if (narrow || low) {
        faults.append(QStringLiteral("%1: is %2×%3, needs at least %4×%5")
                          .arg(describe(widget, root))
                          .arg(size.width())
                          .arg(size.height())
                          .arg(minimum.width())
                          .arg(minimum.height()));
        return;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        // A button may be allowed to shrink below its hint, so passing the minimum check does not
        // prove that its title fits.
        if (size.width() < button->sizeHint().width())
            faults.append(QStringLiteral("%1: is %2 px wide, its title needs %3")
                              .arg(describe(widget, root))
                              .arg(size.width())
                              .arg(button->sizeHint().width()));
    }
}

void auditClip(const QWidget& widget, const QWidget& root, QStringList& faults)
{
    const QWidget* parent = widget.parentWidget();
    if (!parent || isScrolledContent(widget))
        return;
    QRect drawn = widget.rect();
    const auto* shadow = qobject_cast<const QGraphicsDropShadowEffect*>(widget.graphicsEffect());
    if (shadow && shadow->isEnabled())
        drawn = visibleShadow(widget, *shadow);
    // From here on the rectangle is in the parent's coordinates, as the comparison with its
    // rectangle needs.
    drawn.translate(widget.pos());
    const QRect room = parent->rect();
    if (room.contains(drawn))
        return;
    // Without a shadow reaching past the widget, the drawn rectangle equals its geometry, and the
    // fault names the widget instead of the shadow.
    const QString what
        = drawn == widget.geometry() ? QStringLiteral("is clipped") : QStringLiteral("its shadow is cut");
    // Sides that lie inside give 0. In a parent 100 px wide, whose right edge is 99, a widget
    // ending at 104 is cut by 5.
    faults.append(QStringLiteral("%1: %2 by its parent by %3 left, %4 top, %5 right, %6 bottom")
                      .arg(describe(widget, root), what)
                      .arg(std::max(0, room.left() - drawn.left()))
                      .arg(std::max(0, room.top() - drawn.top()))
                      .arg(std::max(0, drawn.right() - room.right()))
                      .arg(std::max(0, drawn.bottom() - room.bottom())));
}

// The area's own bar, or another one in sight that stands for it: same direction, range and position.
bool showsBar(const QScrollBar& own, const QWidget& root)
{
    const auto bars = root.findChildren<QScrollBar*>();
    return std::any_of(bars.cbegin(), bars.cend(), [&](const QScrollBar* bar) {
        return bar->orientation() == own.orientation() && bar->minimum() == own.minimum()
            && bar->maximum() == own.maximum() && bar->value() == own.value() && bar->isVisibleTo(&root)
            && !bar->size().isEmpty();
    });
}

void auditScroll(const QAbstractScrollArea& area, const QWidget& root, QStringList& faults)
{
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        const QScrollBar* own = orientation == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
        // A range wider than zero means content lies out of sight, whatever the current position;
        // its width is the number of pixels reported.
        if (own->maximum() > own->minimum() && !showsBar(*own, root))
            faults.append(QStringLiteral("%1: %2 px of content scrolled away with no scroll bar to tell")
                              .arg(describe(area, root))
                              .arg(own->maximum() - own->minimum()));
    }
}

} // namespace

QStringList auditView(const QWidget& root, bool clipping)
{
    QStringList faults;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the root did, so the root need not be
        // on screen. Windows of their own are not laid out in the root and are skipped.
        if (widget->isWindow() || !widget->isVisibleTo(&root) || widget->size().isEmpty())
            continue;
        // Only what shows: a widget inside a hidden or empty one is not drawn.
        bool shown = true;
        // Hidden ancestors are already ruled out above; this adds the empty ones, which still
        // count as visible.
        for (const QWidget* parent = widget->parentWidget(); parent && parent != &root; parent = parent->parentWidget())
            shown = shown && !parent->size().isEmpty();
        if (!shown)
            continue;
        auditFit(*widget, root, faults);
        if (clipping)
            auditClip(*widget, root, faults);
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget))
            auditScroll(*area, root, faults);
    }
    // Widgets with the same description and numbers give the same line, which is kept once.
    faults.removeDuplicates();
    return faults;
}

} // namespace vantrel::gallery
