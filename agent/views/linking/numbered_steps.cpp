/*
 * Lays out a fixed list of instructions, one row widget per string, when it is constructed; there
 * is no way to change the steps later. The constructor compares the baseline of the number's
 * circle with the ascent of the step font once, and gives the same top offsets to each row. The
 * circles and the rounded background are painted here, while the text is left to TextBlock. An
 * empty list leaves just the padded background.
 */
#include "agent/views/linking/numbered_steps.h"

#include "agent/views/linking/link_success_card_model.h"
#include "agent/views/linking/text_block.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/shapes.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

constexpr int kPadding = 14;
constexpr int kSpacing = 10;
constexpr double kRadius = 14;
constexpr int kBadgeSide = 22;
constexpr double kStepTextSize = 14;

QFont numberFont()
{
    return systemFont(12, QFont::Bold);
}

// The step's number centred on a faint `Brand` circle.
class StepNumber final : public QWidget
{
public:
    StepNumber(int number, QWidget* parent)
        : QWidget(parent)
        , m_text(QCoreApplication::translate("NumberedSteps", "%1").arg(number))
    {
        setFixedSize(kBadgeSide, kBadgeSide);
    }

    // Where the number's baseline sits, so that the step's first line can share it.
    static double baseline()
    {
        // Centres the text's ascent and descent in the circle: with ascent 11 and descent 3 the
        // baseline is (22 + 11 - 3) / 2 = 15. paintEvent draws at this same value, so the row
        // alignment holds only while both use numberFont().
        const QFontMetricsF metrics(numberFont());
        return (kBadgeSide + metrics.ascent() - metrics.descent()) / 2;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandColor(BrandColor::Brand, 0.12));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(numberFont());
        painter.setPen(brandColor(BrandColor::Brand));
        const QFontMetricsF metrics(numberFont());
        painter.drawText(QPointF((kBadgeSide - metrics.horizontalAdvance(m_text)) / 2, baseline()), m_text);
    }

private:
    QString m_text;
};

} // namespace

NumberedSteps::NumberedSteps(const QStringList& steps, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    const QFont textFont = systemFont(kStepTextSize);
    // Both children sit on their first baselines.
    const double shift = StepNumber::baseline() - QFontMetricsF(textFont).ascent();
    // At most one side is pushed down. With the circle's baseline at 15, a text ascent of 13 gives
    // shift 2 and moves the text down 2; an ascent of 17 gives -2 and moves the circle instead.
    const int numberTop = shift < 0 ? int(std::lround(-shift)) : 0;
    const int textTop = shift > 0 ? int(std::lround(shift)) : 0;
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QWidget(this);
        row->setAccessibleName(numberedStepAccessibleText(i, steps[i]));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kSpacing);
        auto* numberColumn = new QVBoxLayout;
        numberColumn->addSpacing(numberTop);
        numberColumn->addWidget(new StepNumber(i + 1, row));
        // Keeps the circle at the top when the text is taller than it.
        numberColumn->addStretch();
        line->addLayout(numberColumn);
        auto* text = new TextBlock({textFont, BrandColor::Ink, 1, Qt::AlignLeft, 2}, steps[i], row);
        text->setContentsMargins(0, textTop, 0, 0);
        line->addWidget(text, 1);
        column->addWidget(row);
    }
}

void NumberedSteps::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), kRadius), brandColor(BrandColor::Canvas));
}

} // namespace vantrel
