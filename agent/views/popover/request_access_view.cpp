/*
 * Builds a request form and keeps its widgets in line with one state. The constructor assembles
 * the header, search field, service list, duration chips, justification and submit button, then
 * calls render(). User edits copy m_state, change the copy and pass it to setState(), which, like
 * setCatalog(), renders only when something differs; render() derives a RequestFormModel and
 * applies it. Submitting, retrying and closing leave the form as signals, and whoever handles a
 * submission reports back through beginSubmission() and endSubmission().
 */
#include "agent/views/popover/request_access_view.h"

#include "agent/session/device_access_request.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/clipping_area.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/flow_layout.h"
#include "agent/views/popover/rounded_panel.h"
#include "agent/views/scroll_cue.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbol_view.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/reveal.h"
#include "agent/views/transitions.h"
#include "agent/views/view_environment.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kVendorLogoSize = 22;
// The margin around the service rows inside their panel, and the justification's side padding.
constexpr int kRowsMargin = 8;
constexpr int kFieldPadding = 12;
// The form's changes of layout: the error line, the list's contents.
const AnimationCurve kChange = AnimationCurve::easeInOut(0.2);

// Looks a text up in the RequestAccessView context, so that code outside that class shares the
// form's translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("RequestAccessView", text);
}

// "‹ Back" in `Brand`.
class BackLabel final : public ButtonLabel
{
public:
    QSizeF idealSize() const override
    {
        // The width is the symbol, a gap of 4 and the text; paint() places the text by the same
        // gap, so the two must change together.
        const QFontMetricsF metrics(font());
        return {symbolSide(12) + 4 + metrics.horizontalAdvance(text()), metrics.height()};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        const double side = symbolSide(12);
        paintSymbol(painter, QStringLiteral("chevron.left"),
            QRectF(rect.left(), rect.center().y() - side / 2, side, side), brandColor(BrandColor::Brand));
        painter.setFont(font());
        painter.setPen(brandColor(BrandColor::Brand));
        painter.drawText(rect.adjusted(side + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

    // Says where the button leads, which the visible word alone does not.
    QString accessibleText() const override { return tr("Back to protection"); }

private:
    static QFont font() { return systemFont(14, QFont::Medium); }
    static QString text() { return tr("Back"); }
};

// A symbol alone, as the search field's clear button.
class SymbolLabel final : public ButtonLabel
{
public:
    SymbolLabel(QString name, double fontSize, QString accessibleText)
        : m_name(std::move(name))
        , m_fontSize(fontSize)
        , m_accessibleText(std::move(accessibleText))
    { }

    QSizeF idealSize() const override { return {symbolSide(m_fontSize), symbolSide(m_fontSize)}; }
    void paint(QPainter& painter, const QRectF& rect) const override
    {
        paintSymbol(painter, m_name, rect, brandColor(BrandColor::InkMuted));
    }
    QString accessibleText() const override { return m_accessibleText; }

private:
    QString m_name;
    double m_fontSize;
    QString m_accessibleText;
};

// One duration choice: a capsule, filled in `Brand` while it is the one chosen.
class ChipLabel final : public ButtonLabel
{
public:
    ChipLabel(QString title, bool selected)
        : m_title(std::move(title))
        , m_selected(selected)
    { }

    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        // Rounding up keeps a fractional text width from being clipped; the padding is 12 on each
        // side and 7 above and below.
        return {std::ceil(metrics.horizontalAdvance(m_title)) + 24, std::ceil(metrics.height()) + 14};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1-wide pen straddles its path, so half a point of inset keeps the whole outline inside
        // the rectangle.
        const QRectF capsule = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = continuousRoundedRect(capsule, capsule.height() / 2);
        painter.fillPath(shape, brandColor(m_selected ? BrandColor::Brand : BrandColor::Surface));
        if (!m_selected) {
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            painter.drawPath(shape);
        }
        painter.setFont(font());
        painter.setPen(brandColor(m_selected ? BrandColor::OnBrand : BrandColor::Ink));
        painter.drawText(rect, Qt::AlignCenter, m_title);
    }

    // Covers the full rectangle, half a point more on each side than the painted capsule.
    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, rect.height() / 2); }
    QString accessibleText() const override { return m_title; }

private:
    static QFont font() { return systemFont(13, QFont::Medium); }

    QString m_title;
    bool m_selected;
};

// An AI service's name and domain beside the space its logo widget takes; `Brand` behind it while chosen.
class VendorRowLabel final : public ButtonLabel
{
public:
    VendorRowLabel(AiVendor vendor, bool selected)
        : m_vendor(std::move(vendor))
        , m_selected(selected)
    { }

    // The width is 0 because fillsWidth() leaves it to the list. The height is the taller of the
    // logo and the two text lines with their gap of 2, plus 8 above and below: lines of 17 and 15
    // make 34, so the row is 50.
    QSizeF idealSize() const override
    {
        const double text = QFontMetricsF(nameFont()).height() + 2 + QFontMetricsF(domainFont()).height();
        return {0, std::ceil(std::max(kVendorLogoSize, text)) + 16};
    }

    bool fillsWidth() const override { return true; }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected)
            painter.fillPath(hitShape(rect), brandColor(BrandColor::Brand));
        // Room for the check mark and its gap is set aside only while the row is chosen, so a long
        // name is cut short before it reaches the mark.
        const double check = m_selected ? symbolSide(12) + 12 : 0;
        // The text starts at 10 + 22 + 12 = 44, past the logo that VendorRowButton lays at x = 10.
        const QRectF text = rect.adjusted(10 + kVendorLogoSize + 12, 8, -10 - check, -8);
        const QFontMetricsF name(nameFont());
        const QFontMetricsF domain(domainFont());
        // The two lines are centred as one block, so spare height is shared equally above and
        // below them.
        const double top = text.center().y() - (name.height() + 2 + domain.height()) / 2;
        painter.setFont(nameFont());
        painter.setPen(m_selected ? brandColor(BrandColor::OnBrand) : brandColor(BrandColor::Ink));
        painter.drawText(QRectF(text.left(), top, text.width(), name.height()), Qt::AlignLeft | Qt::AlignVCenter,
            name.elidedText(m_vendor.name, Qt::ElideRight, text.width()));
        painter.setFont(domainFont());
        painter.setPen(m_selected ? brandColor(BrandColor::OnBrand, 0.8) : brandColor(BrandColor::InkMuted));
        painter.drawText(QRectF(text.left(), top + name.height() + 2, text.width(), domain.height()),
            Qt::AlignLeft | Qt::AlignVCenter, domain.elidedText(m_vendor.mainDomain, Qt::ElideRight, text.width()));
        if (m_selected) {
            const double side = symbolSide(12);
            paintSymbol(painter, QStringLiteral("checkmark"),
                QRectF(rect.right() - 10 - side, rect.center().y() - side / 2, side, side),
                brandColor(BrandColor::OnBrand));
        }
    }

    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, 10); }
    QString accessibleText() const override { return m_vendor.name; }

private:
    static QFont nameFont() { return systemFont(14, QFont::Medium); }
    static QFont domainFont() { return systemFont(12); }

    AiVendor m_vendor;
    bool m_selected;
};

// A row of the service list: the painted label with the service's logo laid over its leading edge.
class VendorRowButton final : public StyledButton
{
public:
    VendorRowButton(const RequestFormModel::VendorRow& row, VendorLogoCache* logos)
        : StyledButton(
            std::make_unique<PlainPointerButtonStyle>(), std::make_unique<VendorRowLabel>(row.vendor, row.selected))
        , m_logo(new VendorLogo(row.vendor.logoUrl, row.vendor.name, kVendorLogoSize, this, logos))
    {
        // Without this the logo would take the clicks that fall on it, and that part of the row
        // would not select the service.
        m_logo->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_logo->setOnBrand(row.selected);
        setCheckable(true);
        setChecked(row.selected);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        StyledButton::resizeEvent(event);
        // The label leaves this space empty, so the 10 here must match the one in
        // VendorRowLabel::paint(). In a row 50 high the logo's top is (50 − 22) / 2 = 14.
        m_logo->setGeometry(
            10, int(std::round((height() - kVendorLogoSize) / 2)), int(kVendorLogoSize), int(kVendorLogoSize));
    }

private:
    VendorLogo* m_logo;
};

// The 1-point line under the last featured service.
class FeaturedSeparator final : public QWidget
{
public:
    // The line is painted at y = 4, which leaves 4 points above it and 4 below.
    FeaturedSeparator() { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(10, 4, width() - 20, 1), brandColor(BrandColor::Border));
    }
};

// Four grey rows standing in for the services while the catalog loads.
class VendorPlaceholder final : public QWidget
{
public:
    VendorPlaceholder()
    {
        setAccessibleName(tr("Loading AI services"));
        // The greys are looked up on each paint, so a repaint is enough to follow a change of
        // environment.
        connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.7);
        // The middle 26 is the height of the two bars: the second starts 17 below the first and is
        // 9 high.
        constexpr double kRowHeight = 8 + 26 + 8;
        for (int i = 0; i < 4; ++i) {
            // The first 8 stands for the list's outer margin and the last for the row's padding,
            // so the four rows start at 16, 58, 100 and 142.
            const double top = 8 + i * kRowHeight + 8;
            // Alternating bar widths make the rows look like names of different lengths.
            const bool even = i % 2 == 0;
            painter.fillPath(
                continuousRoundedRect(QRectF(18, top + 3, 20, 20), 6), brandColor(BrandColor::InkMuted, 0.14));
            const double left = 18 + 20 + 12;
            painter.fillPath(continuousRoundedRect(QRectF(left, top, even ? 96 : 72, 11), 5.5),
                brandColor(BrandColor::InkMuted, 0.18));
            painter.fillPath(continuousRoundedRect(QRectF(left, top + 17, even ? 140 : 110, 9), 4.5),
                brandColor(BrandColor::InkMuted, 0.12));
        }
    }
};

// Text inputs draw on the panel behind them, in the named colours.
void tintInput(QWidget* input)
{
    // Starting from the widget's own palette keeps the roles that are not set here.
    QPalette p = input->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, brandColor(BrandColor::Ink));
    p.setColor(QPalette::PlaceholderText, brandColor(BrandColor::InkMuted));
    p.setColor(QPalette::Highlight, brandColor(BrandColor::Brand, 0.3));
    p.setColor(QPalette::HighlightedText, brandColor(BrandColor::Ink));
    input->setPalette(p);
}

// Gives the services' ids in display order, or nothing when the list shows another page. The
// chosen service is left out of it, so render() can tell a change of services from a change of
// selection.
QStringList listedIds(const RequestFormModel& model)
{
    QStringList ids;
    if (model.list == RequestFormModel::List::vendors) {
        for (const RequestFormModel::VendorRow& row : model.rows)
            ids.append(row.vendor.id);
    }
    return ids;
}

} // namespace

RequestAccessView::RequestAccessView(
    RequestFormCatalog catalog, RequestFormState state, QWidget* parent, VendorLogoCache* logos)
    : QWidget(parent)
    , m_logos(logos)
    , m_catalog(std::move(catalog))
    , m_state(std::move(state))
{
    // A click on an empty part of the form takes the focus out of the text inputs, while the form
    // itself still receives Escape.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    buildHeader(layout);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 0, 20, 16);
    body->setSpacing(14);
    body->addWidget(buildSearchField());
    // The list alone has a stretch factor, so it takes the height the other parts leave over.
    body->addWidget(buildVendorList(), 1);
    body->addWidget(buildDurationPicker());
    body->addWidget(buildJustificationField());
    // The error line fades in and out while the form makes room for it.
    auto error = std::make_unique<BrandLabel>(systemFont(13), BrandColor::Danger, true);
    // The label's ownership passes to the slot below; this plain pointer stays for render() to set
    // the text.
    m_error = error.get();
    m_errorSlot = new Reveal(Reveal::Entry::fade, kChange);
    m_errorSlot->setView(std::move(error));
    body->addWidget(m_errorSlot);
    // The label starts empty, and render() gives it its title at the end of construction.
    m_submit = new StyledButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(QString()));
    connect(m_submit, &QAbstractButton::clicked, this, &RequestAccessView::submitRequested);
    body->addWidget(m_submit);
    layout->addLayout(body, 1);

    // The inputs' palettes hold colours already looked up, so they must be set again when the
    // environment changes.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, [this] {
        tintInput(m_search);
        tintInput(m_justification);
    });
    // Comes last because render() touches widgets made by each of the build steps above except the
    // header.
    render();
}

void RequestAccessView::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    auto* back = new StyledButton(std::make_unique<PlainPointerButtonStyle>(), std::make_unique<BackLabel>());
    connect(back, &QAbstractButton::clicked, this, &RequestAccessView::leave);
    row->addWidget(back);
    row->addStretch();
    // The title centres over the whole width, whatever the back button's width.
    auto* title = new BrandLabel(systemFont(15, QFont::DemiBold), BrandColor::Ink, false, header);
    title->setText(tr("Request AI access"));
    title->setAlignment(Qt::AlignCenter);
    // The title spans the whole header and, as the stack's current page, lies on top; without this
    // it would swallow the back button's clicks.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new QStackedLayout;
    // StackAll keeps both pages visible at once, where the default mode would show only the title.
    overlay->setStackingMode(QStackedLayout::StackAll);
    overlay->addWidget(title);
    overlay->addWidget(header);
    layout->addLayout(overlay);
}

QWidget* RequestAccessView::buildSearchField()
{
    auto* field = new RoundedPanel(12);
    field->setFixedHeight(38);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 13, BrandColor::InkMuted));
    m_search = new QLineEdit(m_state.query);
    m_search->setFrame(false);
    m_search->setFont(systemFont(14));
    m_search->setPlaceholderText(tr("Search AI services"));
    m_search->setAccessibleName(tr("Search AI services"));
    tintInput(m_search);
    row->addWidget(m_search, 1);
    m_clearSearch = new StyledButton(std::make_unique<PlainPointerButtonStyle>(),
        std::make_unique<SymbolLabel>(QStringLiteral("xmark.circle.fill"), 13, tr("Clear search")));
    // Clearing leaves the focus in the search field, so the user can go on typing.
    m_clearSearch->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_clearSearch);

    // textEdited reports only what the user types, so text set by code does not come back through
    // this handler.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        RequestFormState state = m_state;
        state.query = text;
        setState(std::move(state));
    });
    connect(m_clearSearch, &QAbstractButton::clicked, this, [this] {
        RequestFormState state = m_state;
        state.query.clear();
        // clear() does not emit textEdited, so the state has to be changed here as well.
        m_search->clear();
        setState(std::move(state));
    });
    // The signal covers the whole application: the panel is highlighted when its own input gains
    // the focus and returns to normal when the focus goes elsewhere. The connection is kept so
    // that the destructor can end it.
    m_searchFocus = connect(qApp, &QApplication::focusChanged, field,
        [field, search = m_search](QWidget*, QWidget* now) { field->setHighlighted(now == search); });
    return field;
}

QWidget* RequestAccessView::buildVendorList()
{
    auto* panel = new RoundedPanel(16);
    auto* inset = new QVBoxLayout(panel);
    // The list's contents keep inside the panel's outline, also while they scroll or the form is short.
    inset->setContentsMargins(1, 1, 1, 1);
    // Holds four pages, one for each value of RequestFormModel::List; listPage() maps a value to
    // its page.
    m_listStack = new QStackedLayout;
    m_listArea = clippingArea(m_listStack);
    inset->addWidget(m_listArea);

    m_placeholder = new VendorPlaceholder;
    m_listStack->addWidget(m_placeholder);

    m_failure = new QWidget;
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(20, 20, 20, 20);
    failure->setSpacing(10);
    failure->addStretch();
    auto* message = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message->setStyledHtml(catalogLoadFailureMessage().toHtml());
    failure->addWidget(message);
    // The label is empty until renderList() first shows the failure page and fills in the model's
    // title.
    m_retry = new StyledButton(std::make_unique<PressableButtonStyle>(), compactButtonLabel(QString(), true, false));
    connect(m_retry, &QAbstractButton::clicked, this, &RequestAccessView::retryRequested);
    failure->addWidget(m_retry, 0, Qt::AlignHCenter);
    failure->addStretch();
    m_listStack->addWidget(m_failure);

    m_noMatch = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setContentsMargins(20, 20, 20, 20);
    m_listStack->addWidget(m_noMatch);

    auto* scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so the rows stretch across it and elide their texts
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A hidden bar still keeps the scroll position and range, which buildVisibleRows() and its
    // connections below depend on.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_rowsPage = new QWidget;
    m_rows = new QVBoxLayout(m_rowsPage);
    m_rows->setContentsMargins(kRowsMargin, kRowsMargin, kRowsMargin, kRowsMargin);
    m_rows->setSpacing(4);
    // This stretch stays the layout's last item and pushes a short list to the top. Rows are
    // inserted before it, and clearing the list leaves it in place.
    m_rows->addStretch();
    scroll->setWidget(m_rowsPage);
    // Setting the widget turns its background on; the panel behind shows through instead.
    m_rowsPage->setAutoFillBackground(false);
    m_listStack->addWidget(scroll);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RequestAccessView::buildVisibleRows);
    // The range also changes without any scrolling, as when the viewport is resized or rows are
    // laid out, and more rows may then be needed.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RequestAccessView::buildVisibleRows);
    // The bar lies in the rows' own margin, clear of the panel's rounded corners.
    new ScrollCue(*scroll, *panel, -kRowsMargin / 2, 12);
    return panel;
}

QWidget* RequestAccessView::buildDurationPicker()
{
    auto* picker = new QWidget;
    auto* column = new QVBoxLayout(picker);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new BrandLabel(systemFont(13, QFont::DemiBold), BrandColor::InkMuted, false);
    title->setText(tr("Duration"));
    column->addWidget(title);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(8, chips);
    for (const QString& code : kAccessRequestDurations) {
        auto* chip = new StyledButton(std::make_unique<PressableButtonStyle>(),
            std::make_unique<ChipLabel>(accessRequestDurationLabel(code), false));
        chip->setCheckable(true);
        // The code is captured by value, since the loop's reference does not outlive the loop.
        connect(chip, &QAbstractButton::clicked, this, [this, code] {
            RequestFormState state = m_state;
            state.duration = code;
            setState(std::move(state));
        });
        flow->addWidget(chip);
        // render() pairs these buttons with the model's chips by index, so both must follow the
        // order of kAccessRequestDurations.
        m_chips.append(chip);
    }
    column->addWidget(chips);
    return picker;
}

QWidget* RequestAccessView::buildJustificationField()
{
    auto* field = new RoundedPanel(12);
    auto* box = new QVBoxLayout(field);
    box->setContentsMargins(kFieldPadding, 10, kFieldPadding, 10);
    // The text is passed in before textChanged is connected, so building the field does not count
    // as an edit.
    m_justification = new QPlainTextEdit(m_state.justification);
    m_justification->setFrameShape(QFrame::NoFrame);
    m_justification->setFont(systemFont(14));
    m_justification->setPlaceholderText(tr("Justification (optional)"));
    m_justification->setAccessibleName(tr("Justification (optional)"));
    m_justification->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_justification->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of entering a tab character.
    m_justification->setTabChangesFocus(true);
    // With no margin in the document, the field's height is a plain multiple of the line spacing.
    m_justification->document()->setDocumentMargin(0);
    m_justification->viewport()->setAutoFillBackground(false);
    tintInput(m_justification);
    box->addWidget(m_justification);
    // Two to four lines, growing with the text.
    const auto fit = [this] {
        // A plain text edit's document measures its height in lines, not pixels. One line still
        // gives 2, three give 3 and seven give 4; with a line spacing of 17, three lines make the
        // field 51 high.
        const double lines = std::clamp(m_justification->document()->size().height(), 2.0, 4.0);
        m_justification->setFixedHeight(int(std::ceil(lines * QFontMetricsF(m_justification->font()).lineSpacing())));
    };
    connect(
        m_justification->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, fit);
    // The signal reports only later changes, so the starting text is measured here.
    fit();
    connect(m_justification, &QPlainTextEdit::textChanged, this, &RequestAccessView::justificationEdited);
    // Beyond four lines the text scrolls; its bar lies in the field's padding.
    new ScrollCue(*m_justification, *field, kFieldPadding / 2, 0);
    return field;
}

void RequestAccessView::justificationEdited()
{
    // Cuts the text down by limitedJustification() before it reaches the state, so the field and
    // m_state hold the same text.
    const QString text = m_justification->toPlainText();
    const QString kept = limitedJustification(text);
    if (kept != text) {
        // Setting the text would emit textChanged and enter this method again. Only the editor's
        // own signals are blocked; the document layout still reports its size, so the height keeps
        // up.
        const QSignalBlocker blocker(m_justification);
        m_justification->setPlainText(kept);
        // setPlainText() puts the cursor at the start, which would make the user's next letters
        // land there.
        m_justification->moveCursor(QTextCursor::End);
    }
    RequestFormState state = m_state;
    state.justification = kept;
    setState(std::move(state));
}

RequestAccessView::~RequestAccessView()
{
    // Deleting the children can move the focus while the search panel is being torn down, and the
    // handler would then call into a half-destroyed panel. Its context object ends the connection
    // only in the last stage of its own destruction.
    disconnect(m_searchFocus);
}

void RequestAccessView::setCatalog(RequestFormCatalog catalog)
{
    // The session can announce several changes that leave the catalog equal, and those cost no
    // render.
    if (m_catalog == catalog)
        return;
    m_catalog = std::move(catalog);
    render();
}

void RequestAccessView::setState(RequestFormState state)
{
    // Also ends the chain when a handler passes back the state the form already has.
    if (m_state == state)
        return;
    m_state = std::move(state);
    render();
}

void RequestAccessView::beginSubmission()
{
    // Busy and the cleared error go into one new state, so the form renders once and the old error
    // starts to leave as the submission begins.
    RequestFormState state = m_state;
    state.busy = true;
    state.error.reset();
    setState(std::move(state));
}

void RequestAccessView::endSubmission(std::optional<QString> error)
{
    // An empty `error` means success. The user's entries are kept either way, so a failed request
    // can be sent again without typing it anew.
    RequestFormState state = m_state;
    state.busy = false;
    state.error = std::move(error);
    setState(std::move(state));
}

void RequestAccessView::leave()
{
    // The back button, Escape and a finished submission all end here, and closeRequested goes out
    // once at most: after Back during a submission, the later success changes nothing.
    if (m_left)
        return;
    // Set before the signal, so a handler that leads back here finds the form already left.
    m_left = true;
    emit closeRequested();
}

void RequestAccessView::render()
{
    const RequestFormModel model = this->model();
    m_clearSearch->setVisible(!m_state.query.isEmpty());
    // What the list shows changes by cross-fading whenever the services it lists change.
    const QStringList ids = listedIds(model);
    // Both tests are needed: loading and failed list no ids and differ only by page, while a new
    // search can change the ids on the same page. Choosing another service changes neither, so the
    // rows are updated without a fade.
    if (ids != m_listedIds || m_listStack->currentWidget() != listPage(model.list)) {
        m_listedIds = ids;
        // The lambda borrows the local `model`, so it has to run before render() returns.
        crossFade(
            m_listArea, [&] { renderList(model); }, kChange);
    } else {
        renderList(model);
    }
    for (qsizetype i = 0; i < model.chips.size(); ++i) {
        StyledButton* chip = m_chips[i];
        if (chip->isChecked() == model.chips[i].selected)
            continue;
        chip->setChecked(model.chips[i].selected);
        chip->setLabel(std::make_unique<ChipLabel>(model.chips[i].label, model.chips[i].selected));
    }
    // The last error stays on the line while it fades out.
    if (model.error)
        m_error->setText(*model.error);
    m_errorSlot->setShown(model.error.has_value());
    // An unchanged title keeps its label, so typing in the form does not rebuild the button each
    // time.
    if (m_submit->accessibleName() != model.submitTitle)
        m_submit->setLabel(primaryButtonLabel(model.submitTitle));
    m_submit->setEnabled(model.submitEnabled);
}

QWidget* RequestAccessView::listPage(RequestFormModel::List list) const
{
    // There is no default, so a compiler can warn when a new list state has no page. The scroll
    // area is returned after the switch, which gives each path a result.
    switch (list) {
    case RequestFormModel::List::loading:
        return m_placeholder;
    case RequestFormModel::List::failed:
        return m_failure;
    case RequestFormModel::List::noMatch:
        return m_noMatch;
    case RequestFormModel::List::vendors:
        break;
    }
    return m_scroll;
}

void RequestAccessView::renderList(const RequestFormModel& model)
{
    switch (model.list) {
    case RequestFormModel::List::loading:
        break;
    case RequestFormModel::List::failed:
        // Both the title and the enabled state come from the model, so the button follows a
        // refresh that is under way.
        m_retry->setLabel(compactButtonLabel(model.retryTitle, true, false));
        m_retry->setEnabled(model.retryEnabled);
        break;
    case RequestFormModel::List::noMatch:
        m_noMatch->setText(model.noMatchText);
        break;
    case RequestFormModel::List::vendors:
        renderVendorRows(model);
        break;
    }
    // The page is switched last, when its contents are up to date, so old text does not show
    // through.
    m_listStack->setCurrentWidget(listPage(model.list));
}

void RequestAccessView::renderVendorRows(const RequestFormModel& model)
{
    // Rows are compared with their selection, so a new choice rebuilds the list, while edits to
    // the duration or justification leave it alone.
    if (model.rows == m_shownRows)
        return;
    m_shownRows = model.rows;
    // Building starts over, but buildVisibleRows() still reads the scroll bar's position, so the
    // new rows reach down to where the user was.
    m_builtRows = 0;
    // Stops at one item, the stretch that later rows are inserted before.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    buildVisibleRows();
}

void RequestAccessView::buildVisibleRows()
{
    // Rows, and with them their logo downloads, are made only as the list scrolls towards them.
    constexpr int kBatch = 12;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Covers the visible height and one more below it: at position 100 with a viewport 300 high,
    // rows are wanted down to 700.
    const int wanted = bar->value() + 2 * std::max(m_scroll->viewport()->height(), 1);
    // m_builtRows carries over between calls, so a later call goes on where the last one stopped.
    while (m_builtRows < m_shownRows.size() && m_rowsPage->sizeHint().height() < wanted) {
        // The last batch may be smaller: 15 rows are made as 12 and then 3.
        const qsizetype end = std::min<qsizetype>(m_builtRows + kBatch, m_shownRows.size());
        for (; m_builtRows < end; ++m_builtRows) {
            const RequestFormModel::VendorRow& row = m_shownRows[m_builtRows];
            auto* button = new VendorRowButton(row, m_logos);
            // The vendor is captured by value because `row` refers into m_shownRows, which the
            // next rebuild replaces.
            connect(button, &QAbstractButton::clicked, this, [this, vendor = row.vendor] {
                RequestFormState state = m_state;
                state.selected = vendor;
                setState(std::move(state));
            });
            m_rows->insertWidget(m_rows->count() - 1, button);
            // The separator is an extra layout item and is not counted in m_builtRows, which
            // indexes m_shownRows.
            if (row.separatorBelow)
                m_rows->insertWidget(m_rows->count() - 1, new FeaturedSeparator);
        }
    }
}

// A focused child that does not accept the event passes it up to the form. Once it is accepted
// here, Escape arrives as an ordinary key press and keyPressEvent() handles it.
bool RequestAccessView::event(QEvent* event)
{
    // Claiming Escape before shortcuts are matched keeps the popover's own Escape from closing it.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void RequestAccessView::keyPressEvent(QKeyEvent* event)
{
    // Escape acts like the back button. Other keys go to the base class, which leaves them for the
    // parent.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RequestAccessView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Puts the cursor in the search field each time the form is shown, so typing searches at once.
    m_search->setFocus(Qt::OtherFocusReason);
}

} // namespace vantrel
