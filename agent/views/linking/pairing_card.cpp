/*
 * Builds the card that leads a user through pairing: the page to open, the code to enter there and
 * a line shown while approval is pending. The constructor lays out the fixed parts and leaves an
 * empty slot for the link button; setModel then fills the card from a LinkProModel and can be
 * called again for each change. The code slot and the waiting slot have fixed heights, so changes
 * of state do not move what lies below them. The card decides nothing about linking: a click on
 * the address just goes out as linkPageClicked.
 */
#include "agent/views/linking/pairing_card.h"

#include "agent/session/platform_texts.h"
#include "agent/views/linking/pulsing_dot.h"
#include "agent/views/linking/text_block.h"
#include "agent/views/popover/activity_indicator.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/transitions.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

constexpr int kCodeHeight = 48;
// A lower bound only; the constructor takes the text's own height where that is larger.
constexpr int kWaitingLineHeight = 14;

// Gives code outside the card's methods, such as the link label, the translation context
// "PairingCard".
QString tr(const char* text)
{
    return QCoreApplication::translate("PairingCard", text);
}

// Shared by the code and its placeholder, so both are set at the same size and spacing. The
// fixed-width family gives the characters equal advances, and the letter spacing adds 8 pixels to
// each.
QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(36);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    return font;
}

// The browser symbol on a faint `Brand` tile.
class BrowserTile final : public QWidget
{
public:
    explicit BrowserTile(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 12), brandColor(BrandColor::Brand, 0.12));
        // The symbol is centred by halving what the tile leaves over: a side of 20 would start at
        // (40 - 20) / 2 = 10.
        const double side = symbolSide(17);
        paintSymbol(painter, QStringLiteral("safari"), QRectF((40 - side) / 2, (40 - side) / 2, side, side),
            brandColor(BrandColor::Brand));
    }
};

// The pairing page's address, underlined, with an arrow out, on a `Brand`-tinted full-width tile.
class LinkRowLabel final : public ButtonLabel
{
public:
    static constexpr double kPadding = 14;
    static constexpr double kRadius = 14;
    static constexpr double kGap = 6;

    explicit LinkRowLabel(QString text)
        : m_text(std::move(text))
    { }

    // Measures the whole address. The label may be given less width than this, and paint then
    // shortens the text.
    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(textFont());
        return {metrics.horizontalAdvance(m_text) + kGap + arrowSide() + 2 * kPadding, metrics.height() + 2 * kPadding};
    }
    bool fillsWidth() const override { return true; }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        // The filled tile is the same shape as the clickable one, so the two cannot drift apart.
        const QPainterPath tile = hitShape(rect);
        painter.fillPath(tile, brandColor(BrandColor::Brand, 0.08));
        // The stroke is centred on the edge; one pixel in keeps the 2-pixel line whole inside the label.
        painter.setPen(QPen(brandColor(BrandColor::Brand, 0.35), 2));
        painter.drawPath(continuousRoundedRect(rect.adjusted(1, 1, -1, -1), kRadius));

        const QFontMetricsF metrics(textFont());
        // What is left for the text after padding, gap and arrow: a 300 wide tile with a 14 wide
        // arrow leaves 300 - 28 - 6 - 14 = 252.
        const double available = rect.width() - 2 * kPadding - kGap - arrowSide();
        // Shortening in the middle keeps the start and the end of the address readable.
        const QString text = metrics.elidedText(m_text, Qt::ElideMiddle, available);
        const double textWidth = metrics.horizontalAdvance(text);
        // Text, gap and arrow are centred as one group. In that 300 wide tile starting at 0, a
        // text of 152 makes a group of 172, which starts at 150 - 86 = 64.
        const double left = rect.center().x() - (textWidth + kGap + arrowSide()) / 2;
        const double baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        painter.setFont(textFont());
        painter.setPen(brandColor(BrandColor::Brand));
        painter.drawText(QPointF(left, baseline), text);
        // The underline is drawn by hand because its colour is fainter than the text's; the font
        // metrics give its offset from the baseline and its thickness.
        const double underline = baseline + metrics.underlinePos();
        painter.setPen(QPen(brandColor(BrandColor::Brand, 0.45), metrics.lineWidth()));
        painter.drawLine(QPointF(left, underline), QPointF(left + textWidth, underline));
        const double side = arrowSide();
        paintSymbol(painter, QStringLiteral("arrow.up.right"),
            QRectF(left + textWidth + kGap, rect.center().y() - side / 2, side, side), brandColor(BrandColor::Brand));
    }

    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, kRadius); }
    // Reads out the full address even where the painted one is shortened.
    QString accessibleText() const override { return tr("Open %1").arg(m_text); }

private:
    static QFont textFont() { return systemFont(18, QFont::Bold); }
    static double arrowSide() { return symbolSide(12); }

    QString m_text;
};

// Puts the children side by side in a new container, which becomes their parent and so deletes
// them with itself; callers can pass widgets made without a parent. The trailing stretch alone
// packs them to the leading side, and `centred` adds a matching one in front.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> children, int spacing, bool centred)
{
    auto* container = new QWidget(parent);
    auto* line = new QHBoxLayout(container);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    if (centred)
        line->addStretch();
    for (QWidget* child : children) {
        child->setParent(container);
        line->addWidget(child, 0, Qt::AlignVCenter);
    }
    line->addStretch();
    return container;
}

} // namespace

PairingCard::PairingCard(QWidget* parent)
    : CardSurface(BrandColor::Brand, 0.28, parent)
    , m_codeSlot(new QStackedLayout)
    , m_code(new QLabel(this))
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(0);

    auto* stepOne = new TextBlock(
        {systemFont(15, QFont::DemiBold), BrandColor::Ink, 1, Qt::AlignLeft}, tr("Open this page in your browser"));
    auto* stepRow = new QWidget(this);
    auto* stepLine = new QHBoxLayout(stepRow);
    stepLine->setContentsMargins(0, 0, 0, 0);
    stepLine->setSpacing(12);
    stepLine->addWidget(new BrowserTile(stepRow), 0, Qt::AlignVCenter);
    stepOne->setParent(stepRow);
    stepLine->addWidget(stepOne, 1, Qt::AlignVCenter);
    stack->addWidget(stepRow);

    // The link row's button is made once the address is known.
    auto* linkSlot = new QWidget(this);
    m_linkSlot = new QVBoxLayout(linkSlot);
    m_linkSlot->setContentsMargins(0, 16, 0, 0);
    stack->addWidget(linkSlot);

    stack->addSpacing(20);
    stack->addWidget(
        new TextBlock({systemFont(14, QFont::DemiBold), BrandColor::Ink}, tr("Then enter this code"), this));

    m_code->setFont(codeFont());
    m_code->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the code with the mouse or from the keyboard.
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_code->setCursor(Qt::IBeamCursor);
    m_gettingCode = row(this,
        {new ActivityIndicator(ActivityIndicator::Size::small, BrandColor::InkMuted),
            new TextBlock({systemFont(14), BrandColor::InkMuted, 1, Qt::AlignLeft}, tr("Getting a code…"))},
        10, true);
    m_placeholder = new TextBlock({codeFont(), BrandColor::InkMuted, 0.4}, tr("······"), this);
    auto* codeSlot = new QWidget(this);
    // The three contents share one fixed height, so swapping them leaves the rest of the card in
    // place.
    codeSlot->setFixedHeight(kCodeHeight);
    codeSlot->setLayout(m_codeSlot);
    // The code label was created as a child of the card and moves into the slot here. A stacked
    // layout makes its first widget current, so the still empty code label is the slot's content
    // until setModel chooses.
    for (QWidget* content : {static_cast<QWidget*>(m_code), m_gettingCode, static_cast<QWidget*>(m_placeholder)}) {
        content->setParent(codeSlot);
        m_codeSlot->addWidget(content);
    }
    stack->addSpacing(10);
    stack->addWidget(codeSlot);

    stack->addSpacing(16);
    stack->addWidget(new TextBlock(
        {systemFont(14), BrandColor::InkMuted, 1, Qt::AlignLeft}, platformText(PlatformText::pairingHint), this));

    // The line keeps its height while it is empty, so that the card does not jump.
    auto* waitingSlot = new QWidget(this);
    auto* waitingText
        = new TextBlock({systemFont(12), BrandColor::InkMuted, 1, Qt::AlignLeft}, tr("Waiting for approval…"));
    // With a text height of 17 the slot is 17 high, with 12 it is 14. The height belongs to the
    // slot and not to the row inside it, because a hidden row takes up no room in a layout.
    waitingSlot->setFixedHeight(std::max(kWaitingLineHeight, waitingText->sizeHint().height()));
    auto* waitingLayout = new QHBoxLayout(waitingSlot);
    waitingLayout->setContentsMargins(0, 0, 0, 0);
    m_waiting = row(waitingSlot, {new PulsingDot, waitingText}, 8, false);
    // Names the row as a whole, as the dot beside the text has no words of its own.
    m_waiting->setAccessibleName(waitingText->text());
    waitingLayout->addWidget(m_waiting);
    stack->addSpacing(10);
    stack->addWidget(waitingSlot);

    applyCodeColour();
    // A palette stores finished colours, so they must be looked up again when the environment
    // changes.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, &PairingCard::applyCodeColour);
}

void PairingCard::applyCodeColour()
{
    QPalette palette = m_code->palette();
    palette.setColor(QPalette::WindowText, brandColor(BrandColor::Ink));
    // The selection gets brand colours too, and selected characters keep the colour of the others.
    palette.setColor(QPalette::Highlight, brandColor(BrandColor::Brand, 0.3));
    palette.setColor(QPalette::HighlightedText, brandColor(BrandColor::Ink));
    m_code->setPalette(palette);
}

// Brings the card in line with the model. What was shown before is noted ahead of the changes, so
// that only content that newly appears fades in.
void PairingCard::setModel(const LinkProModel& model)
{
    // The label's text cannot be changed once made, so a new address needs a new button. The first
    // call makes one even for an empty address; later calls with the same address keep it.
    if (!m_link || model.linkText != m_linkText) {
        m_linkText = model.linkText;
        if (m_link) {
            // Hidden at once so that it gives up its room, but deleted later, since this call may
            // come from the button's own click.
            m_link->hide();
            m_link->deleteLater();
        }
        m_link = new StyledButton(
            std::make_unique<PressableButtonStyle>(), std::make_unique<LinkRowLabel>(m_linkText), this);
        connect(m_link, &QAbstractButton::clicked, this, &PairingCard::linkPageClicked);
        m_linkSlot->addWidget(m_link);
    }

    QWidget* const shownContent = m_codeSlot->currentWidget();
    // Asked relative to the card, so a waiting line inside a card that is itself off screen still
    // counts as shown.
    const bool wasWaiting = m_waiting->isVisibleTo(this);
    switch (model.codeSlot) {
    case LinkProModel::CodeSlot::code:
        // Only this state writes the label; in the others the last code stays in it, out of sight.
        m_code->setText(model.code);
        m_code->setAccessibleName(model.codeAccessibleName);
        m_codeSlot->setCurrentWidget(m_code);
        break;
    case LinkProModel::CodeSlot::gettingCode:
        m_codeSlot->setCurrentWidget(m_gettingCode);
        break;
    case LinkProModel::CodeSlot::placeholder:
        m_codeSlot->setCurrentWidget(m_placeholder);
        break;
    }
    m_waiting->setVisible(model.showsWaitingLine);

    const AnimationCurve codeChange = AnimationCurve::easeInOut(0.25);
    // A new code that replaces an old one stays in the same widget and therefore appears without a
    // fade.
    if (m_codeSlot->currentWidget() != shownContent)
        fadeIn(m_codeSlot->currentWidget(), codeChange);
    // Only the arrival is animated; the line disappears at once.
    if (model.showsWaitingLine && !wasWaiting)
        fadeIn(m_waiting, codeChange);
}

} // namespace vantrel
