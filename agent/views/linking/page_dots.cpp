/*
 * Shows the current page as a row of checkable buttons, each with its own animated selection
 * between 0 and 1. The label reads that value for both its width and its colour, so one animation
 * drives the whole change. A click does not change the page here: it emits pageClicked, and the
 * dots move once setPage is called.
 */
#include "agent/views/linking/page_dots.h"

#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/color_mix.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"

#include <QHBoxLayout>
#include <QPainter>

namespace vantrel {

namespace {

constexpr double kDotHeight = 8;
constexpr double kDotWidth = 8;
constexpr double kCurrentDotWidth = 24;
constexpr double kPadding = 6;
constexpr int kSpacing = 6;
constexpr double kUnselectedOpacity = 0.3;

// A capsule that grows and takes the brand colour as its selection goes from 0 to 1.
class DotLabel final : public ButtonLabel
{
public:
    DotLabel(const AnimatedValue& selection, QString accessibleText)
        : m_selection(selection)
        , m_accessibleText(std::move(accessibleText))
    { }

    QSizeF idealSize() const override
    {
        // The width follows the selection: 0 gives 8, 0.5 gives 16 and 1 gives 24. The padding
        // then adds 12 in each direction, which makes the clickable area larger than the capsule.
        const double width = kDotWidth + (kCurrentDotWidth - kDotWidth) * m_selection.value();
        return {width + 2 * kPadding, kDotHeight + 2 * kPadding};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        // The colour mix is held to 0 to 1 whatever the animation yields; the width above takes
        // the value as it is.
        const QColor color = mixedColor(brandColor(BrandColor::InkMuted, kUnselectedOpacity),
            brandColor(BrandColor::Brand), std::clamp(m_selection.value(), 0.0, 1.0));
        painter.fillPath(continuousRoundedRect(capsule, capsule.height() / 2), color);
    }

    QString accessibleText() const override { return m_accessibleText; }

private:
    // A reference, not a copy, so that each paint sees the animation's present value.
    const AnimatedValue& m_selection;
    QString m_accessibleText;
};

} // namespace

PageDots::PageDots(int pageCount, int page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
{
    setAccessibleName(tr("Welcome pages"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addStretch();
    for (int index = 0; index < pageCount; ++index) {
        // The selection lives with its button, which outlives every use of it by the label.
        auto* selection = new AnimatedValue(index == page ? 1 : 0);
        auto* button = new StyledButton(std::make_unique<PlainPointerButtonStyle>(),
            std::make_unique<DotLabel>(*selection, tr("Page %1 of %2").arg(index + 1).arg(pageCount)), this);
        // The label needs the selection before the button exists, so ownership is handed over only
        // now.
        selection->setParent(button);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setCheckable(true);
        connect(selection, &AnimatedValue::frame, button, [button] {
            // The ideal width changes with each frame, so the row must be laid out again as well
            // as repainted.
            button->updateGeometry();
            button->update();
        });
        // Qt toggles a checkable button on click. refresh puts the marks back to m_page, and it
        // runs after the signal so that a page set by a directly connected handler already counts.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            emit pageClicked(index);
            refresh(true); // a click on the current dot must leave it checked
        });
        row->addWidget(button);
        m_dots.push_back({button, selection});
    }
    row->addStretch();
    refresh(false);
}

void PageDots::setPage(int page, bool animated)
{
    if (page == m_page)
        return;
    m_page = page;
    refresh(animated);
}

void PageDots::refresh(bool animated)
{
    // Visits each dot, so the one left behind shrinks while the new one grows.
    for (int index = 0; index < int(m_dots.size()); ++index) {
        const Dot& dot = m_dots[std::size_t(index)];
        dot.button->setChecked(index == m_page);
        const double selection = index == m_page ? 1 : 0;
        if (animated)
            dot.selection->animateTo(selection, AnimationCurve::spring(0.35, 1.0));
        else
            dot.selection->setValue(selection);
    }
}

} // namespace vantrel
