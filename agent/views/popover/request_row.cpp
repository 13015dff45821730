/*
 * Shows one access request as a row of widgets that are built once in the constructor and then
 * refilled. `refresh` is the path from data to screen: it turns the stored row and the current
 * time into texts, pushes them into the widgets and arms a timer that calls it again. The cancel
 * button only reports the click; the outcome comes back from outside through `setCancelling` and
 * `setCancelError`. That cancel state lives apart from the row's data, so `setRow` doesn't reset
 * it.
 */
#include "agent/views/popover/request_row.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/clamped_text.h"
#include "agent/views/popover/relative_time_schedule.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/vendor_logo.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>
#include <utility>

namespace vantrel {

namespace {

QFont italic(QFont font)
{
    font.setItalic(true);
    return font;
}

// The request's status in a tinted capsule.
class StatusPill final : public QWidget
{
public:
    // `refresh` calls this on every tick, so an unchanged status must cost nothing. A new title
    // alters `sizeHint`, hence the layout has to hear of it as well as the painter.
    void setStatus(const QString& title, BrandColor color)
    {
        if (title == m_title && color == m_color)
            return;
        m_title = title;
        m_color = color;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // Rounded up so that a fractional text width isn't cut: an advance of 41.3 gives 42 + 16 =
        // 58, which leaves about 8 on either side of the centred text.
        const QFontMetricsF metrics(font());
        return {int(std::ceil(metrics.horizontalAdvance(m_title))) + 16, int(std::ceil(metrics.height())) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(rect());
        painter.fillPath(continuousRoundedRect(capsule, capsule.height() / 2), brandColor(m_color, 0.12));
        painter.setFont(font());
        painter.setPen(brandColor(m_color));
        painter.drawText(capsule, Qt::AlignCenter, m_title);
    }

private:
    QString m_title;
    BrandColor m_color = BrandColor::InkMuted;
};

// "Cancel request" in `Danger`.
class CancelLabel final : public ButtonLabel
{
public:
    // The text is fixed for the label's life; `RequestRow::setCancelling` swaps in a new label
    // instead of changing this one.
    explicit CancelLabel(bool cancelling)
        : m_title(cancelling ? QCoreApplication::translate("RequestRow", "Cancelling…")
                             : QCoreApplication::translate("RequestRow", "Cancel request"))
    { }

    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        return {std::ceil(metrics.horizontalAdvance(m_title)), std::ceil(metrics.height())};
    }
    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setFont(font());
        painter.setPen(brandColor(BrandColor::Danger));
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
    QString accessibleText() const override { return m_title; }

private:
    static QFont font() { return systemFont(13, QFont::DemiBold); }

    QString m_title;
};

} // namespace

RequestRow::RequestRow(RequestListRow row, VendorLogoCache* logos, QWidget* parent)
    : QWidget(parent)
    , m_row(std::move(row))
{
    // Single-shot because the wait until the next change varies; `scheduleRefresh` sets a new one
    // after every refresh.
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &RequestRow::refresh);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    m_logo = new VendorLogo(QString(), QString(), 38, nullptr, logos);
    layout->addWidget(m_logo, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new ClampedText(systemFont(15, QFont::DemiBold), BrandColor::Ink, 1);
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    titleRow->addSpacing(4);
    auto* pill = new StatusPill;
    pill->setFont(systemFont(11, QFont::Bold));
    m_pill = pill;
    titleRow->addWidget(m_pill, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);
    m_subtitle = new ClampedText(systemFont(13), BrandColor::InkMuted, 1);
    column->addWidget(m_subtitle);
    m_accessEnds = new ClampedText(systemFont(13, QFont::Medium), BrandColor::Success, 1);
    column->addWidget(m_accessEnds);
    m_justification = new ClampedText(italic(systemFont(13)), BrandColor::InkMuted, 2);
    column->addWidget(m_justification);
    m_cancel = new StyledButton(std::make_unique<PlainPointerButtonStyle>(), std::make_unique<CancelLabel>(false));
    column->addSpacing(2);
    column->addWidget(m_cancel, 0, Qt::AlignLeft);
    m_cancelError = new ClampedText(systemFont(13), BrandColor::Danger, 2);
    m_cancelError->hide();
    column->addWidget(m_cancelError);
    // The button is disabled before the signal goes out, so a second click can't start another
    // cancel while one is under way.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        setCancelling(true);
        emit cancelRequested();
    });
    layout->addLayout(column, 1);
    refresh();
}

void RequestRow::setRow(RequestListRow row)
{
    if (m_row == row)
        return;
    m_row = std::move(row);
    refresh();
}

void RequestRow::setCancelling(bool cancelling)
{
    if (m_cancelling == cancelling)
        return;
    m_cancelling = cancelling;
    m_cancel->setLabel(std::make_unique<CancelLabel>(cancelling));
    m_cancel->setEnabled(!cancelling);
    if (cancelling)
        setCancelError(std::nullopt);
}

// The text is stored even while the request can't be cancelled, and is then merely hidden;
// `refresh` applies the same condition again when the row's data changes.
void RequestRow::setCancelError(std::optional<QString> error)
{
    m_cancelError->setText(error.value_or(QString()));
    m_cancelError->setVisible(error.has_value() && m_texts.cancellable);
}

std::optional<QString> RequestRow::cancelError() const
{
    // Asks whether the label would show if the row did, so the answer stays right while the row
    // itself or the window around it is hidden.
    return m_cancelError->isVisibleTo(this) ? std::optional(m_cancelError->text()) : std::nullopt;
}

void RequestRow::refresh()
{
    // The old texts are kept just long enough to compare the logo. On the first call, from the
    // constructor, they are still default-constructed.
    const RequestRowTexts previous
        = std::exchange(m_texts, requestRowTexts(m_row, ViewEnvironment::current().clock().now()));
    // A tick of the relative times leaves the logo alone; setting it again would lay the popover out anew.
    if (m_texts.logoUrl != previous.logoUrl || m_texts.logoName != previous.logoName)
        m_logo->setLogo(m_texts.logoUrl, m_texts.logoName, 38);
    m_title->setText(m_texts.title);
    static_cast<StatusPill*>(m_pill)->setStatus(m_texts.statusTitle, m_texts.statusColor);
    m_subtitle->setText(m_texts.subtitle);
    m_accessEnds->setVisible(m_texts.accessEnds.has_value());
    m_accessEnds->setText(m_texts.accessEnds.value_or(QString()));
    m_justification->setVisible(m_texts.justification.has_value());
    m_justification->setText(m_texts.justification.value_or(QString()));
    m_cancel->setVisible(m_texts.cancellable);
    // A reload may end the request's cancellable state while an error is showing; the error then
    // goes together with the button it belongs to.
    m_cancelError->setVisible(m_texts.cancellable && !m_cancelError->text().isEmpty());
    scheduleRefresh();
}

void RequestRow::scheduleRefresh()
{
    const QDateTime now = ViewEnvironment::current().clock().now();
    RelativeTimeSchedule::Entries entries = RelativeTimeSchedule {requestTimelineMoments(m_row.request)}.entries(now);
    // The first entry is passed over; the timer aims at the second.
    entries.next();
    // At least 1 ms, since an entry may be due by now: one 5 ms in the past gives -5, which
    // becomes 1, while one 30 s ahead gives 30000. Starting the timer also replaces a wait left
    // over from the previous row data.
    m_refresh.start(std::max<qint64>(1, now.msecsTo(entries.next())));
}

} // namespace vantrel
