/*
 * Draws the card and ties it to the session. A model goes in through `setModel`, which updates the
 * pill, glyph and headline, rebuilds the banner and the action area only where they differ, and
 * then moves the card to the height its content now needs. The content widget keeps its full
 * height while the card reports an animated one to its parent layout, so a growing card uncovers
 * its parts. A press leaves the card as a signal; the binding at the end runs it on the session or
 * the tunnel manager and feeds the resulting state back as a new model.
 */
#include "agent/views/popover/protection_card.h"

#include "agent/session/app_session.h"
#include "agent/session/platform_texts.h"
#include "agent/session/system_extension_settings.h"
#include "agent/session/tunnel_manager.h"
#include "agent/views/popover/activity_indicator.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/popover/protection_status_glyph.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/status_capsule.h"
#include "agent/views/shadow_room.h"
#include "agent/views/transitions.h"
#include "agent/views/view_environment.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qcorotask.h>

namespace vantrel {

namespace {

using ActionArea = ProtectionCardModel::ActionArea;

// Every change of the card's state moves its layout and colours along this curve.
const AnimationCurve kChange = AnimationCurve::easeInOut(0.25);

// The colour is looked up at each paint, so a repaint is enough to follow a change of the view
// environment.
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

// One column of the statistics row: the value above its label, both centred. Only the label is
// created with the wrapping flag that the headline's labels also use.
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
    // With the width hint ignored, the equal stretch factors alone share out the row, so a long
    // label can't push the divider off centre. In a row 300 wide, 24 go to spacing and 1 to the
    // divider, which leaves about 137 for each column.
    widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return widget;
}

QWidget* statsRow(qsizetype blockedVendorCount)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Both values on one line and both labels from the same line, however many lines a label wraps onto.
    layout->addWidget(
        stat(QString::number(blockedVendorCount), ProtectionCard::tr("AI services blocked")), 1, Qt::AlignTop);
    layout->addWidget(new Divider, 0, Qt::AlignVCenter);
    layout->addWidget(
        stat(ProtectionCard::tr("On-device"), platformText(PlatformText::nothingLeaves)), 1, Qt::AlignTop);
    return row;
}

// The stretch takes the spare width and keeps the indicator at the left edge.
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

// The pill takes its colour from the same tone as the glyph, so the two agree in each state.
StatusCapsule::Content pillContent(const ProtectionPresentation& presentation)
{
    return {QString(), presentation.pill, toneColor(presentation.tone)};
}

} // namespace

ProtectionCard::ProtectionCard(QWidget* parent)
    : ProtectionCard(protectionCardModel(ProtectionCardInputs {}), parent)
{ }

// Builds the fixed parts once, then runs the same apply steps as `setModel`. The card isn't
// visible yet, so nothing fades and the first height is set without animation.
ProtectionCard::ProtectionCard(const ProtectionCardModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_content(new QWidget(this))
{
    // The height is fixed to what `heightForWidth` answers, so a parent layout gives the card
    // neither more nor less, and wrapping text can make it taller as it gets narrower.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* seal
        = new StatusCapsule({QStringLiteral("checkmark.seal.fill"), tr("Vantrel Pro · Linked"), BrandColor::Brand});
    m_pill = new StatusCapsule(pillContent(model.presentation));
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(seal);
    topRow->addStretch(1);
    topRow->addWidget(m_pill);

    m_glyph = new ProtectionStatusGlyph;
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

    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(12);
    m_column->addLayout(topRow);
    m_column->addLayout(headline);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    // The alpha is 0.06 * 255 = 15.3, cut to 15.
    shadow->setColor(QColor(0, 0, 0, int(0.06 * 255)));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);

    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
    // Each animation frame makes the parent layout ask for the height again; without this the
    // value would move but the card would keep its size.
    connect(&m_height, &AnimatedValue::frame, this, [this] {
        updateGeometry();
        update();
    });

    m_glyph->setState(model.status, toneColor(model.presentation.tone));
    applyHeadline();
    // The default model passed as the previous one has no influence here: with no banner and no
    // action area built yet, both methods skip their comparison and build what `m_model` asks for.
    applyBanner(ProtectionCardModel {});
    applyActionArea(ProtectionCardModel {});
    followContentHeight(false);
}

// Takes in a new state. The old model is kept until the end because the banner and the action area
// compare against it to decide whether their widgets can stay.
void ProtectionCard::setModel(const ProtectionCardModel& model)
{
    // Session signals often lead to an equal model; stopping here keeps them from restarting
    // fades.
    if (model == m_model)
        return;
    const ProtectionCardModel previous = std::exchange(m_model, model);
    m_pill->setContent(pillContent(model.presentation));
    m_glyph->setState(model.status, toneColor(model.presentation.tone));
    applyHeadline();
    // Title and detail fade together even when just one of them changed. The failure message is
    // compared as well, since it replaces the detail without being part of the presentation.
    if (previous.presentation.title != m_model.presentation.title
        || previous.presentation.detail != m_model.presentation.detail
        || previous.catalogFailure != m_model.catalogFailure) {
        fadeInChange(m_title);
        fadeInChange(m_detail);
    }
    applyBanner(previous);
    applyActionArea(previous);
    followContentHeight(true);
}

// The height a parent layout gives the card. During an animation it is the current frame's height,
// otherwise the full height of the content.
int ProtectionCard::heightForWidth(int width) const
{
    // The animated value holds for the present width only; a question about another width gets the
    // content's real height.
    if (width == this->width() && m_height.isAnimating())
        return int(std::lround(m_height.value()));
    return m_content->heightForWidth(width);
}

QSize ProtectionCard::sizeHint() const
{
    return {m_content->sizeHint().width(), heightForWidth(width())};
}

QSize ProtectionCard::minimumSizeHint() const
{
    // No floor under the height: while the card grows, it is lower than its parts.
    return {m_content->minimumSizeHint().width(), heightForWidth(width())};
}

bool ProtectionCard::event(QEvent* event)
{
    // The parts asked for another height: a label that wraps differently, a row that came or went.
    if (event->type() == QEvent::LayoutRequest)
        followContentHeight(true);
    return QWidget::event(event);
}

// Runs for each height step of an animation too. The content then still has the height the
// animation is heading for, so `followContentHeight` returns early and the animation goes on. A
// new width that changes the wrapping gives another target, which is taken at once.
void ProtectionCard::resizeEvent(QResizeEvent*)
{
    m_content->setGeometry(0, 0, width(), m_content->heightForWidth(width()));
    followContentHeight(false);
}

void ProtectionCard::fadeInChange(QWidget* part)
{
    // A card that is being made shows its first state as it is.
    if (isVisible())
        fadeIn(part, kChange);
}

// Brings the card to the height its content needs at the present width. It is called after each
// model change, layout request and resize, so it must cope with being called again while an
// animation is running.
void ProtectionCard::followContentHeight(bool animated)
{
    const int target = m_content->heightForWidth(width());
    // Done before the early return, because the content must follow a new width even when its
    // height stays the same.
    m_content->resize(width(), target);
    // Compares with where the height is heading, not where it is. With the card growing from 180
    // to 240 and now at 205, a layout request that still finds 240 changes nothing instead of
    // starting the animation again.
    if (target == int(std::lround(m_height.target())))
        return;
    // A hidden card, a resize and an environment where layout changes stand still take the new
    // height in one step.
    if (animated && isVisible() && !layoutChangesStandStill())
        m_height.animateTo(target, kChange);
    else
        m_height.setValue(target);
    updateGeometry();
}

// Writes title, detail and accessible name from `m_model`, so the new model must be stored before
// the call. A catalog failure takes the detail's place and is set as styled HTML.
void ProtectionCard::applyHeadline()
{
    m_title->setText(m_model.presentation.title);
    if (m_model.catalogFailure) {
        m_detail->setStyledHtml(m_model.catalogFailure->toHtml());
    } else {
        m_detail->setPlainText(m_model.presentation.detail);
    }
    // An empty detail is hidden rather than left blank, so that it takes no room under the title.
    // A catalog failure shows the label even though its presentation has an empty detail.
    m_detail->setVisible(m_model.catalogFailure || !m_model.presentation.detail.isEmpty());
    setAccessibleName(m_model.accessibleLabel);
}

// Keeps the banner when its kind and error line are unchanged, and otherwise deletes it and builds
// a new one. Going from one error text to another therefore makes a new label, which fades in.
void ProtectionCard::applyBanner(const ProtectionCardModel& previous)
{
    if (m_banner && previous.banner == m_model.banner && previous.errorLine == m_model.errorLine)
        return;
    // Deleting the widget also takes it out of the column. The pointer must be cleared before the
    // switch, since the `none` case returns with no banner in place.
    delete m_banner;
    m_banner = nullptr;
    switch (m_model.banner) {
    case ProtectionCardModel::Banner::none:
        return;
    case ProtectionCardModel::Banner::vpnRequired:
        m_banner = new NoticeBanner(tr("VPN is required"), platformText(PlatformText::vpnRequiredMessage));
        break;
    case ProtectionCardModel::Banner::lastError: {
        auto* line = new BrandLabel(systemFont(13), BrandColor::Danger, true);
        line->setText(m_model.errorLine);
        m_banner = line;
        break;
    }
    }
    // Index 0 is the top row and 1 the headline, so 2 puts the banner right below them and above
    // an action area that is already there.
    m_column->insertWidget(2, m_banner);
    // Shown now rather than once the layout gets to it, so that the card's new height counts it.
    m_banner->show();
    fadeInChange(m_banner);
}

// Rebuilds the area when its kind changes and otherwise updates the button in place. Going from
// "Try again" to "Trying…" stays within `retry`, so the same button gets a new label and is
// disabled, with no fade.
void ProtectionCard::applyActionArea(const ProtectionCardModel& previous)
{
    // The blocked count matters only while the statistics show it; in the other areas a new count
    // must not replace a button the user may be about to press.
    const bool sameArea = m_actionArea && previous.actionArea == m_model.actionArea
        && (m_model.actionArea != ActionArea::stats || previous.blockedVendorCount == m_model.blockedVendorCount);
    if (!sameArea) {
        // The button is a child of the area and is deleted with it, so both pointers are cleared
        // together.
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
            m_actionArea = statsRow(m_model.blockedVendorCount);
            break;
        case ActionArea::retry:
        case ActionArea::enable:
        case ActionArea::openSettings: {
            m_button
                = new StyledButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(m_model.buttonTitle));
            // The signal is chosen once, when the button is built. That holds because a change
            // from retry to enable is a change of area and gets a new button.
            const auto signal = m_model.actionArea == ActionArea::retry ? &ProtectionCard::retryRequested
                : m_model.actionArea == ActionArea::enable              ? &ProtectionCard::enableRequested
                                                                        : &ProtectionCard::openSettingsRequested;
            connect(m_button, &QAbstractButton::clicked, this, signal);
            // The button draws its shadow through a graphics effect; the fade goes on a container of it, which
            // reaches into the card's padding so that the shadow is not cut at the button's edges.
            m_actionArea = new QWidget;
            auto* holder = new QVBoxLayout(m_actionArea);
            holder->addWidget(m_button);
            break;
        }
        }
        if (m_button)
            addWithShadowRoom(*m_column, m_actionArea, primaryButtonShadowRoom());
        else
            m_column->addWidget(m_actionArea);
        m_actionArea->show();
        fadeInChange(m_actionArea);
    } else if (m_button && previous.buttonTitle != m_model.buttonTitle) {
        m_button->setLabel(primaryButtonLabel(m_model.buttonTitle));
    }
    // Runs for a kept button as well as a new one, since the enabled state and the hint can change
    // while the title stays the same.
    if (m_button) {
        m_button->setEnabled(m_model.buttonEnabled);
        m_button->setAccessibleDescription(m_model.buttonHint);
    }
}

// The button is deleted when the area changes kind, so callers should ask again rather than keep
// the pointer.
QAbstractButton* ProtectionCard::actionButton() const
{
    return m_button;
}

void ProtectionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide reaches half a pixel to each side of its path. Inset by 0.5, the border fills
    // exactly the outermost pixels instead of being cut at the widget's edge.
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
        // These signals share one signature, which lets the list hold their pointers.
        for (const auto signal : {&AppSession::vendorsChanged, &AppSession::blockedVendorCountChanged,
                 &AppSession::catalogLoadStateChanged, &AppSession::isRefreshingCatalogChanged})
            connect(&session, signal, this, refresh);
        TunnelManager* tunnel = &session.tunnel();
        connect(tunnel, &TunnelManager::statusChanged, this, refresh);
        connect(tunnel, &TunnelManager::lastErrorChanged, this, refresh);
        connect(tunnel, &TunnelManager::vpnPermissionDeniedChanged, this, refresh);
        connect(tunnel, &TunnelManager::extensionStateChanged, this, refresh);

        // Retry is given the session and not the binding, because its running state lives in the
        // session and must be cleared even after the card is gone.
        connect(&card, &ProtectionCard::retryRequested, this, [&session] { retryCatalog(QPointer(&session)); });
        connect(&card, &ProtectionCard::enableRequested, this, &ProtectionCardBinding::enable);
        connect(&card, &ProtectionCard::openSettingsRequested, this, [] { openExtensionSettings(); });
        // The card was built from default inputs; this gives it the session's present state.
        this->refresh();
    }

private:
    void refresh() { m_card.setModel(protectionCardModel(protectionCardInputs(m_session, m_enabling))); }

    // The flag is set and shown before the call starts. A QCoro task runs at once up to its first
    // wait and may even finish there, so setting the flag afterwards could leave it on for good.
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
        // With the tunnel manager gone there is nothing to wait for, and the flag is cleared right
        // away.
        if (tunnel)
            co_await tunnel->enableProtection(true);
        if (!binding)
            co_return;
        binding->m_enabling = false;
        binding->refresh();
    }

    // The flag in the session is what turns the button into a disabled "Trying…". The session is
    // checked again after the wait, as it may have gone meanwhile.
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

// The binding is owned by the card through its parent, so the pointer isn't kept. Call it once for
// a card: a second binding would answer each press too, with an enabling flag of its own.
void bindProtectionCard(ProtectionCard& card, AppSession& session)
{
    new ProtectionCardBinding(card, session);
}

} // namespace vantrel
