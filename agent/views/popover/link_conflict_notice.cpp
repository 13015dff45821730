#include "agent/views/popover/link_conflict_notice.h"

#include "agent/session/app_session.h"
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
constexpr double kButtonRadius = 10;
constexpr double kButtonPadding = 9;

// The notice's own compact labels: 13-pt semibold text on a 10-pt rounded rectangle.
class NoticeButtonLabel final : public ButtonLabel
{
public:
    NoticeButtonLabel(QString title, bool primary)
        : m_title(std::move(title))
        , m_primary(primary)
    { }

    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        return {metrics.horizontalAdvance(m_title) + 2 * kButtonPadding, metrics.height() + 2 * kButtonPadding};
    }

    bool fillsWidth() const override { return true; }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_primary) {
            painter.fillPath(hitShape(rect), brandColor(BrandColor::Brand));
        } else {
            painter.fillPath(hitShape(rect), brandColor(BrandColor::Canvas));
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            painter.drawPath(continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius));
        }
        painter.setFont(font());
        painter.setPen(brandColor(m_primary ? BrandColor::OnBrand : BrandColor::Ink));
        painter.drawText(rect, Qt::AlignCenter, m_title);
    }

    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, kButtonRadius); }

    QString accessibleText() const override { return m_title; }

private:
    static QFont font() { return systemFont(13, QFont::DemiBold); }

    QString m_title;
    bool m_primary;
};

} // namespace

LinkConflictNoticeModel linkConflictNoticeModel(std::optional<QString> error, bool resolving)
{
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
    title->setText(tr("This Mac is already linked"));
    auto* message = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    message->setText(tr("Another account on this Mac linked it to a Vantrel Pro account, and that account’s rules "
                        "apply to everyone here. Switching to the account you just linked needs an administrator."));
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

    m_keep = new StyledButton(
        std::make_unique<PressableButtonStyle>(), std::make_unique<NoticeButtonLabel>(tr("Keep current"), false));
    m_switch = new StyledButton(
        std::make_unique<PressableButtonStyle>(), std::make_unique<NoticeButtonLabel>(model.switchTitle, true));
    m_switch->setAccessibleDescription(tr("Asks for an administrator, then links this Mac to the new account"));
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
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));

    setModel(model);
}

void LinkConflictNotice::setModel(const LinkConflictNoticeModel& model)
{
    if (model.switchTitle != m_model.switchTitle)
        m_switch->setLabel(std::make_unique<NoticeButtonLabel>(model.switchTitle, true));
    m_model = model;
    m_error->setText(model.error.value_or(QString()));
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
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    painter.fillPath(shape, brandColor(BrandColor::Brand, 0.08));
    painter.setPen(QPen(brandColor(BrandColor::Brand, 0.3), 1));
    painter.drawPath(shape);
}

void bindLinkConflictNotice(LinkConflictNotice& notice, AppSession& session)
{
    const auto refresh = [&notice, &session] { notice.setModel(linkConflictNoticeModel(session)); };
    QObject::connect(&session, &AppSession::linkConflictErrorChanged, &notice, refresh);
    QObject::connect(&session, &AppSession::resolvingLinkConflictChanged, &notice, refresh);
    QObject::connect(&notice, &LinkConflictNotice::keepCurrentClicked, &session, &AppSession::dismissLinkConflict);
    // The switch runs on in the session when the notice goes; it reaches the notice only through the
    // session's signals.
    QObject::connect(
        &notice, &LinkConflictNotice::switchAccountClicked, &session, [&session] { session.replaceLinkedAccount(); });
    refresh();
}

} // namespace vantrel
