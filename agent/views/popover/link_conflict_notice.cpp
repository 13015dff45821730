/*
 * Builds a card from a small model value and keeps it in step with a session. State flows one way:
 * the session's error and busy flag become a model, and setModel pushes that model into the error
 * line and the two buttons. Clicks leave the widget as signals, which bindLinkConflictNotice turns
 * into session calls; the session's change signals then bring the next model back. The widget
 * itself never calls the session.
 */
#include "agent/views/popover/link_conflict_notice.h"

#include "agent/session/app_session.h"
#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbol_view.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr double kRadius = 14;

} // namespace

LinkConflictNoticeModel linkConflictNoticeModel(std::optional<QString> error, bool resolving)
{
    // The values follow the field order of the struct: error, title, switchEnabled, keepEnabled.
    // One flag drives the last three, so with resolving true the title reads "Switching…" and both
    // buttons are off.
    return {std::move(error),
        resolving ? LinkConflictNotice::tr("Switching…") : LinkConflictNotice::tr("Switch account…"), !resolving,
        !resolving};
}

LinkConflictNoticeModel linkConflictNoticeModel(const AppSession& session)
{
    return linkConflictNoticeModel(session.linkConflictError(), session.resolvingLinkConflict());
}

LinkConflictNotice::LinkConflictNotice(QWidget* parent)
    : LinkConflictNotice(linkConflictNoticeModel(std::nullopt, false), parent)
{ }

LinkConflictNotice::LinkConflictNotice(const LinkConflictNoticeModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* title = new BrandLabel(systemFont(14, QFont::DemiBold), BrandColor::Ink, true);
    title->setText(platformText(PlatformText::conflictTitle));
    auto* message = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    message->setText(platformText(PlatformText::conflictMessage));
    // The labels and buttons are created without a parent. They get this widget as parent once
    // their layouts are added to the column, which is installed on it; a widget left out of the
    // layouts would have no owner.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title);
    texts->addWidget(message);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        new SymbolView(QStringLiteral("person.2.badge.key.fill"), 15, BrandColor::Brand), 0, Qt::AlignTop);
    header->addLayout(texts, 1);

    m_error = new BrandLabel(systemFont(12), BrandColor::Danger, true);

    m_keep = new StyledButton(std::make_unique<PressableButtonStyle>(), compactButtonLabel(tr("Keep current"), false));
    m_switch = new StyledButton(std::make_unique<PressableButtonStyle>(), compactButtonLabel(model.switchTitle, true));
    m_switch->setAccessibleDescription(platformText(PlatformText::conflictSwitchHint));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_keep, 1);
    buttons->addWidget(m_switch, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(m_error);
    column->addLayout(buttons);

    connect(m_keep, &QAbstractButton::clicked, this, &LinkConflictNotice::keepCurrentClicked);
    connect(m_switch, &QAbstractButton::clicked, this, &LinkConflictNotice::switchAccountClicked);
    // paintEvent asks brandColor for its colours on each paint, so a repaint is enough for the
    // card's own drawing. qOverload picks the update() without arguments.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));

    // m_model already equals model here, so the label built above is kept; this call sets the
    // error line and the enabled states.
    setModel(model);
}

void LinkConflictNotice::setModel(const LinkConflictNoticeModel& model)
{
    // This comparison needs the old model, so it must come before the assignment below; after it
    // the titles would be equal and the label would never change.
    if (model.switchTitle != m_model.switchTitle)
        m_switch->setLabel(compactButtonLabel(model.switchTitle, true));
    m_model = model;
    m_error->setText(model.error.value_or(QString()));
    // A hidden widget takes no room in a box layout, so without an error the header and the
    // buttons are only one spacing apart.
    m_error->setVisible(model.error.has_value());
    m_keep->setEnabled(model.keepEnabled);
    m_switch->setEnabled(model.switchEnabled);
}

QAbstractButton* LinkConflictNotice::keepButton() const
{
    return m_keep;
}

QAbstractButton* LinkConflictNotice::switchButton() const
{
    return m_switch;
}

void LinkConflictNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 1 wide and centred on the path, so the half-unit inset keeps the whole stroke
    // inside the widget. At width 300 the path runs from 0.5 to 299.5 and the stroke covers 0 to 1
    // and 299 to 300.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    painter.fillPath(shape, brandColor(BrandColor::Brand, 0.08));
    painter.setPen(QPen(brandColor(BrandColor::Brand, 0.3), 1));
    painter.drawPath(shape);
}

void bindLinkConflictNotice(LinkConflictNotice& notice, AppSession& session)
{
    const auto refresh = [&notice, &session] { notice.setModel(linkConflictNoticeModel(session)); };
    // The notice is the context object, so these connections end with it and the captured
    // reference is not used afterwards. Both signals rebuild the whole model, so their order does
    // not matter.
    QObject::connect(&session, &AppSession::linkConflictErrorChanged, &notice, refresh);
    QObject::connect(&session, &AppSession::resolvingLinkConflictChanged, &notice, refresh);
    QObject::connect(&notice, &LinkConflictNotice::keepCurrentClicked, &session, &AppSession::dismissLinkConflict);
    // The switch runs on in the session when the notice goes; it reaches the notice only through the
    // session's signals.
    QObject::connect(
        &notice, &LinkConflictNotice::switchAccountClicked, &session, [&session] { session.replaceLinkedAccount(); });
    // The signals report only later changes; this call shows the state the session is already in.
    refresh();
}

} // namespace vantrel
