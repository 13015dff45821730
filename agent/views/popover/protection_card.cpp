#include "agent/views/popover/protection_card.h"

#include "agent/session/app_session.h"
#include "agent/session/system_extension_settings.h"
#include "agent/session/tunnel_manager.h"
#include "agent/views/animation.h"
#include "agent/views/popover/activity_indicator.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/spinning_ring.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qcorotask.h>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kGlyphSide = 56;
constexpr double kShieldSide = 30;
const AnimationCurve kChange = AnimationCurve::easeInOut(0.25);

QColor mix(const QColor& from, const QColor& to, double t)
{
    const auto lerp = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
        float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Three box passes over the alpha channel come close to a Gaussian of `radius`.
QImage blurredAlpha(const QImage& source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    const int box = std::max(1, radius / 3);
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (const bool horizontal : {true, false}) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            line.resize(size_t(length));
            for (int l = 0; l < lines; ++l) {
                const auto at = [&](int i) -> QRgb& {
                    return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? l : i))[horizontal ? i : l];
                };
                for (int i = 0; i < length; ++i)
                    line[size_t(i)] = qAlpha(at(i));
                int sum = 0;
                for (int i = -box; i <= box; ++i)
                    sum += line[size_t(std::clamp(i, 0, length - 1))];
                for (int i = 0; i < length; ++i) {
                    const int alpha = sum / (2 * box + 1);
                    at(i) = qRgba(0, 0, 0, alpha);
                    sum += line[size_t(std::min(i + box + 1, length - 1))] - line[size_t(std::max(i - box, 0))];
                }
            }
        }
    }
    return image;
}

} // namespace

namespace protection_card_detail {

// A capsule with a symbol or a dot and a short text in one colour; a change cross-fades to the new one.
class Capsule final : public QWidget
{
public:
    struct Content
    {
        QString symbol; // a dot when empty
        QString text;
        BrandColor color = BrandColor::InkMuted;

        bool operator==(const Content&) const = default;
    };

    explicit Capsule(Content content, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_from(content)
        , m_to(std::move(content))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(m_to.text);
        connect(&m_progress, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
        connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
    }

    void setContent(Content content)
    {
        if (content == m_to)
            return;
        m_from = std::exchange(m_to, std::move(content));
        m_progress.setValue(0);
        m_progress.animateTo(1, kChange);
        setAccessibleName(m_to.text);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(textFont());
        return {int(std::ceil(2 * kPaddingX + iconSide(m_to) + kSpacing + metrics.horizontalAdvance(m_to.text))),
            int(std::ceil(2 * kPaddingY + metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double t = m_progress.value();
        const QColor color = mix(brandColor(m_from.color), brandColor(m_to.color), t);
        const QRectF bounds(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(color, 0.12));
        painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        if (t < 1)
            paintContent(painter, m_from, color, 1 - t);
        paintContent(painter, m_to, color, t);
    }

private:
    static constexpr double kPaddingX = 10;
    static constexpr double kPaddingY = 6;
    static constexpr double kSpacing = 6;
    static constexpr double kDot = 8;

    static QFont textFont() { return systemFont(12, QFont::DemiBold); }
    static double iconSide(const Content& content) { return content.symbol.isEmpty() ? kDot : symbolSide(11); }

    void paintContent(QPainter& painter, const Content& content, const QColor& color, double opacity) const
    {
        painter.save();
        painter.setOpacity(opacity);
        const double side = iconSide(content);
        const QRectF icon(kPaddingX, (height() - side) / 2, side, side);
        if (content.symbol.isEmpty()) {
            painter.setBrush(color);
            painter.drawEllipse(icon);
        } else {
            paintSymbol(painter, content.symbol, icon, color);
        }
        painter.setFont(textFont());
        painter.setPen(color);
        const QRectF text(icon.right() + kSpacing, 0, width() - icon.right() - kSpacing, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, content.text);
        painter.restore();
    }

    Content m_from;
    Content m_to;
    AnimatedValue m_progress {1};
};

// The disc, the turning ring while protection starts, the shield and the check badge while it is on.
class StatusGlyph final : public QWidget
{
public:
    explicit StatusGlyph(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(int(kGlyphSide), int(kGlyphSide));
        setAccessibleName(QString());
        connect(&m_tone, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
        connect(&m_badge, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
        connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
    }

    void setState(ProtectionStatus status, BrandColor tone)
    {
        if (tone != m_toTone) {
            m_fromTone = std::exchange(m_toTone, tone);
            m_tone.setValue(0);
            m_tone.animateTo(1, kChange);
        }
        m_status = status;
        m_badge.animateTo(status == ProtectionStatus::on ? 1 : 0, kChange);
        // Every ring starts still and turns from when it is shown.
        if (status == ProtectionStatus::connecting && !m_ring) {
            m_ring = new SpinningRing(kGlyphSide, this);
            m_ring->setGeometry(rect());
            m_ring->show();
        } else if (status != ProtectionStatus::connecting && m_ring) {
            delete m_ring;
            m_ring = nullptr;
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tone = mix(brandColor(m_fromTone), brandColor(m_toTone), m_tone.value());
        const bool on = m_status == ProtectionStatus::on;

        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tone, on ? 0.14 : 0.08));
        painter.drawEllipse(QRectF(0, 0, kGlyphSide, kGlyphSide));
        // The ring, a child, runs round the rim clear of the shield.
        paintShieldAndBadge(painter, tone);
    }

    void paintShieldAndBadge(QPainter& painter, const QColor& tone) const
    {
        const qreal ratio = painter.device()->devicePixelRatioF();
        const QRectF frame((kGlyphSide - kShieldSide) / 2, (kGlyphSide - kShieldSide) / 2, kShieldSide, kShieldSide);
        const bool on = m_status == ProtectionStatus::on;
        const bool vivid = on || m_status == ProtectionStatus::connecting;
        if (on)
            paintShadow(painter, frame, withOpacity(tone, 0.35), ratio);
        painter.save();
        painter.setOpacity(m_status == ProtectionStatus::unavailable ? 0.5 : 1);
        painter.drawImage(frame.topLeft(), shield(frame.size(), ratio, vivid ? 1 : 0.35));
        painter.restore();

        const double badge = m_badge.value();
        if (badge <= 0)
            return;
        painter.save();
        painter.setOpacity(badge);
        painter.translate(kGlyphSide / 2 + 20, kGlyphSide / 2 + 18);
        painter.scale(std::max(badge, 0.00001), std::max(badge, 0.00001));
        const QRectF circle(-10, -10, 20, 20);
        painter.setBrush(brandColor(BrandColor::Success));
        painter.setPen(QPen(brandColor(BrandColor::Surface), 2.5));
        painter.drawEllipse(circle);
        const double side = symbolSide(9);
        paintSymbol(painter, QStringLiteral("checkmark"), QRectF(-side / 2, -side / 2, side, side),
            brandColor(BrandColor::Surface));
        painter.restore();
    }

    static QImage shield(QSizeF size, qreal ratio, double saturation)
    {
        QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            paintBrandImage(p, BrandImage::Shield, QRectF(QPointF(0, 0), size));
        }
        if (saturation < 1) {
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = row[x];
                    const int grey = qGray(p);
                    const auto channel = [&](int c) { return int(std::lround(grey + saturation * (c - grey))); };
                    row[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
                }
            }
        }
        image.setDevicePixelRatio(ratio);
        return image;
    }

    // The shield's outline blurred by 10 and moved 4 down, in the tone colour.
    static void paintShadow(QPainter& painter, const QRectF& frame, const QColor& color, qreal ratio)
    {
        constexpr double kRadius = 10;
        const QRectF area = frame.adjusted(-kRadius, -kRadius, kRadius, kRadius);
        QImage mask((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ratio, ratio);
            paintBrandImage(p, BrandImage::Shield, QRectF(kRadius, kRadius, frame.width(), frame.height()));
        }
        QImage shadow = blurredAlpha(mask, int(kRadius * ratio));
        {
            QPainter p(&shadow);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(shadow.rect(), color);
        }
        shadow.setDevicePixelRatio(ratio);
        painter.drawImage(area.topLeft() + QPointF(0, 4), shadow);
    }

private:
    ProtectionStatus m_status = ProtectionStatus::off;
    BrandColor m_fromTone = BrandColor::InkMuted;
    BrandColor m_toTone = BrandColor::InkMuted;
    AnimatedValue m_tone {1};
    AnimatedValue m_badge {0};
    SpinningRing* m_ring = nullptr;
};

} // namespace protection_card_detail

namespace {

using protection_card_detail::Capsule;
using protection_card_detail::StatusGlyph;
using ActionArea = ProtectionCardModel::ActionArea;

class Divider final : public QWidget
{
public:
    Divider()
    {
        setFixedSize(1, 32);
        connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), brandColor(BrandColor::Border)); }
};

QWidget* stat(const QString& value, const QString& label)
{
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* valueText = new BrandLabel(systemFont(17, QFont::Bold), BrandColor::Ink, false);
    valueText->setText(value);
    valueText->setAlignment(Qt::AlignCenter);
    auto* labelText = new BrandLabel(systemFont(12), BrandColor::InkMuted, true);
    labelText->setText(label);
    labelText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(valueText);
    column->addWidget(labelText);
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return widget;
}

QWidget* statsRow(qsizetype vendorCount)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(stat(QString::number(vendorCount), ProtectionCard::tr("AI services blocked")), 1);
    layout->addWidget(new Divider, 0, Qt::AlignVCenter);
    layout->addWidget(stat(ProtectionCard::tr("On-device"), ProtectionCard::tr("Nothing leaves this Mac")), 1);
    return row;
}

QWidget* progressRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new ActivityIndicator(ActivityIndicator::Size::small, BrandColor::Brand));
    layout->addStretch(1);
    return row;
}

Capsule::Content pillContent(const ProtectionPresentation& presentation)
{
    return {QString(), presentation.pill, toneColor(presentation.tone)};
}

} // namespace

ProtectionCard::ProtectionCard(QWidget* parent)
    : ProtectionCard(protectionCardModel(ProtectionCardInputs {}), parent)
{ }

ProtectionCard::ProtectionCard(const ProtectionCardModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* seal = new Capsule({QStringLiteral("checkmark.seal.fill"), tr("Vantrel Pro · Linked"), BrandColor::Brand});
    m_pill = new Capsule(pillContent(model.presentation));
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(seal);
    topRow->addStretch(1);
    topRow->addWidget(m_pill);

    m_glyph = new StatusGlyph;
    QFont titleFont = systemFont(17, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    m_title = new BrandLabel(titleFont, BrandColor::Ink, true);
    m_detail = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    auto* headline = new QHBoxLayout;
    headline->setSpacing(14);
    headline->addWidget(m_glyph, 0, Qt::AlignTop);
    headline->addLayout(texts, 1);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(12);
    m_column->addLayout(topRow);
    m_column->addLayout(headline);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.06 * 255)));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);

    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));

    m_glyph->setState(model.status, toneColor(model.presentation.tone));
    applyHeadline();
    applyBanner(ProtectionCardModel {});
    applyActionArea(ProtectionCardModel {});
}

void ProtectionCard::setModel(const ProtectionCardModel& model)
{
    if (model == m_model)
        return;
    const ProtectionCardModel previous = std::exchange(m_model, model);
    m_pill->setContent(pillContent(model.presentation));
    m_glyph->setState(model.status, toneColor(model.presentation.tone));
    applyHeadline();
    applyBanner(previous);
    applyActionArea(previous);
}

void ProtectionCard::applyHeadline()
{
    m_title->setText(m_model.presentation.title);
    if (m_model.catalogFailure) {
        m_detail->setStyledHtml(m_model.catalogFailure->toHtml());
    } else {
        m_detail->setPlainText(m_model.presentation.detail);
    }
    m_detail->setVisible(m_model.catalogFailure || !m_model.presentation.detail.isEmpty());
    setAccessibleName(m_model.accessibleLabel);
}

void ProtectionCard::applyBanner(const ProtectionCardModel& previous)
{
    if (m_banner && previous.banner == m_model.banner && previous.errorLine == m_model.errorLine)
        return;
    delete m_banner;
    m_banner = nullptr;
    switch (m_model.banner) {
    case ProtectionCardModel::Banner::none:
        return;
    case ProtectionCardModel::Banner::vpnRequired:
        m_banner = new NoticeBanner(tr("VPN is required"),
            tr("Vantrel will not work without this VPN configuration. Choose Allow when macOS asks."));
        break;
    case ProtectionCardModel::Banner::lastError: {
        auto* line = new BrandLabel(systemFont(13), BrandColor::Danger, true);
        line->setText(m_model.errorLine);
        m_banner = line;
        break;
    }
    }
    m_column->insertWidget(2, m_banner);
}

void ProtectionCard::applyActionArea(const ProtectionCardModel& previous)
{
    const bool sameArea = m_actionArea && previous.actionArea == m_model.actionArea
        && (m_model.actionArea != ActionArea::stats || previous.vendorCount == m_model.vendorCount);
    if (!sameArea) {
        delete m_actionArea;
        m_actionArea = nullptr;
        m_button = nullptr;
        switch (m_model.actionArea) {
        case ActionArea::none:
            return;
        case ActionArea::progress:
            m_actionArea = progressRow();
            break;
        case ActionArea::stats:
            m_actionArea = statsRow(m_model.vendorCount);
            break;
        case ActionArea::retry:
        case ActionArea::enable:
        case ActionArea::openSettings: {
            m_button
                = new StyledButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(m_model.buttonTitle));
            const auto signal = m_model.actionArea == ActionArea::retry ? &ProtectionCard::retryRequested
                : m_model.actionArea == ActionArea::enable              ? &ProtectionCard::enableRequested
                                                                        : &ProtectionCard::openSettingsRequested;
            connect(m_button, &QAbstractButton::clicked, this, signal);
            m_actionArea = m_button;
            break;
        }
        }
        m_column->addWidget(m_actionArea);
    } else if (m_button && previous.buttonTitle != m_model.buttonTitle) {
        m_button->setLabel(primaryButtonLabel(m_model.buttonTitle));
    }
    if (m_button) {
        m_button->setEnabled(m_model.buttonEnabled);
        m_button->setAccessibleDescription(m_model.buttonHint);
    }
}

QAbstractButton* ProtectionCard::actionButton() const
{
    return m_button;
}

void ProtectionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22);
    painter.fillPath(shape, brandColor(BrandColor::Surface));
    painter.setPen(QPen(brandColor(BrandColor::Border), 1));
    painter.drawPath(shape);
}

namespace {

// Holds the card's enabling flag and feeds the card; a child of the card, so it goes with it.
class ProtectionCardBinding final : public QObject
{
public:
    ProtectionCardBinding(ProtectionCard& card, AppSession& session)
        : QObject(&card)
        , m_card(card)
        , m_session(session)
    {
        const auto refresh = [this] { this->refresh(); };
        for (const auto signal : {&AppSession::vendorsChanged, &AppSession::catalogLoadStateChanged,
                 &AppSession::isRefreshingCatalogChanged})
            connect(&session, signal, this, refresh);
        TunnelManager* tunnel = &session.tunnel();
        connect(tunnel, &TunnelManager::statusChanged, this, refresh);
        connect(tunnel, &TunnelManager::lastErrorChanged, this, refresh);
        connect(tunnel, &TunnelManager::vpnPermissionDeniedChanged, this, refresh);
        connect(tunnel, &TunnelManager::extensionStateChanged, this, refresh);
        // The approval texts name the platform's settings.
        connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, refresh);

        connect(&card, &ProtectionCard::retryRequested, this, [&session] { retryCatalog(QPointer(&session)); });
        connect(&card, &ProtectionCard::enableRequested, this, &ProtectionCardBinding::enable);
        connect(&card, &ProtectionCard::openSettingsRequested, this, [] { openExtensionSettings(); });
        this->refresh();
    }

private:
    void refresh() { m_card.setModel(protectionCardModel(protectionCardInputs(m_session, m_enabling))); }

    void enable()
    {
        if (m_enabling)
            return;
        m_enabling = true;
        refresh();
        runEnable(QPointer(this), QPointer(&m_session.tunnel()));
    }

    // Free of the binding's frame: after the wait only the guarded pointer is read.
    static QCoro::Task<> runEnable(QPointer<ProtectionCardBinding> binding, QPointer<TunnelManager> tunnel)
    {
        if (tunnel)
            co_await tunnel->enableProtection(true);
        if (!binding)
            co_return;
        binding->m_enabling = false;
        binding->refresh();
    }

    static QCoro::Task<> retryCatalog(QPointer<AppSession> session)
    {
        session->setIsRefreshingCatalog(true);
        co_await session->refreshCatalog();
        if (session)
            session->setIsRefreshingCatalog(false);
    }

    ProtectionCard& m_card;
    AppSession& m_session;
    bool m_enabling = false;
};

} // namespace

void bindProtectionCard(ProtectionCard& card, AppSession& session)
{
    new ProtectionCardBinding(card, session);
}

} // namespace vantrel
