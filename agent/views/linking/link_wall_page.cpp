#include "agent/views/linking/link_wall_page.h"

#include "agent/views/linking/legal_links.h"
#include "agent/views/linking/shield_hero.h"
#include "agent/views/linking/welcome_text_styles.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/view_environment.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kSpacing = 20;
constexpr int kSide = 24;
constexpr int kTop = 40;
constexpr int kBottom = 8;
constexpr int kHeadingSpacing = 12;
constexpr int kHeadingSide = 4;
constexpr double kHeroScale = 0.85;
constexpr int kCardPadding = 16;
constexpr double kCardRadius = 22;

// The `Surface` card around the link button, outlined in `Border` and lifted by a faint shadow. The
// shadow falls from a plain sibling behind the content: the button casts its own shadow, and Qt cannot
// draw one graphics effect inside another.
class LinkCard final : public QWidget
{
public:
    explicit LinkCard(QWidget* content, QWidget* parent)
        : QWidget(parent)
        , m_surface(new CardFace(this))
    {
        auto* shadow = new QGraphicsDropShadowEffect(m_surface);
        shadow->setColor(QColor(0, 0, 0, int(0.06 * 255)));
        // Twice the shadow's radius, as the button styles spread theirs.
        shadow->setBlurRadius(2 * 24);
        shadow->setOffset(0, 10);
        m_surface->setGraphicsEffect(shadow);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        column->addWidget(content);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_surface->setGeometry(rect()); }

private:
    class CardFace final : public QWidget
    {
    public:
        explicit CardFace(QWidget* parent)
            : QWidget(parent)
        {
            connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(continuousRoundedRect(rect(), kCardRadius), brandColor(BrandColor::Surface));
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius));
        }
    };

    QWidget* m_surface;
};

} // namespace

LinkWallPage::LinkWallPage(QWidget* managedNotice, UrlOpener* opener, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSide, kTop, kSide, kBottom);
    column->setSpacing(kSpacing);
    column->addStretch();

    column->addWidget(new ShieldHero(kHeroScale, this), 0, Qt::AlignHCenter);

    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(kHeadingSide, 0, kHeadingSide, 0);
    heading->setSpacing(kHeadingSpacing);
    heading->addWidget(new TextBlock(eyebrowStyle(), QStringLiteral("Get started").toUpper(), this));
    heading->addWidget(new TextBlock(headlineStyle(), tr("Link this Mac"), this));
    column->addLayout(heading);

    if (managedNotice) {
        managedNotice->setParent(this);
        column->addWidget(managedNotice);
    }

    auto* link
        = new StyledButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(tr("Link to Vantrel Pro")));
    connect(link, &QAbstractButton::clicked, this, &LinkWallPage::linkRequested);
    column->addWidget(new LinkCard(link, this));

    column->addWidget(new LegalLinks(opener, this));
    column->addStretch();
}

} // namespace vantrel
