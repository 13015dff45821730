/*
 * Builds the page where linking starts as a single column, with a stretch at either end to centre
 * the content. The button sits in a LinkCard, whose visible face is a separate sibling widget that
 * has to follow the card's geometry. A press leaves as linkRequested, and the page itself does
 * nothing further with it. The widgets belong to the page through Qt's parent and child ownership.
 */
#include "agent/views/linking/link_wall_page.h"

#include "agent/session/platform_texts.h"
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
// face and its shadow sit behind the card as a sibling: inside the card the shadow would be cut off at
// the card's edge, and the button's own shadow cannot be drawn inside another graphics effect.
class LinkCard final : public QWidget
{
public:
    // The card and its face are both children of `parent`, which must not be null: the face would
    // otherwise become a window of its own. The layout makes `content` a child of the card.
    LinkCard(QWidget* content, QWidget* parent)
        : QWidget(parent)
        , m_face(new CardFace(parent))
    {
        auto* shadow = new QGraphicsDropShadowEffect(m_face);
        // The alpha is int(15.3), which is 15 of 255.
        shadow->setColor(QColor(0, 0, 0, int(0.06 * 255)));
        // Twice the shadow's radius, as the button styles spread theirs.
        shadow->setBlurRadius(2 * 24);
        shadow->setOffset(0, 10);
        m_face->setGraphicsEffect(shadow);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        column->addWidget(content);
    }

protected:
    // The face is in no layout, so it has to be placed by hand. Both events are needed: the page's
    // stretches can move the card without resizing it, and the face would then stay behind.
    void moveEvent(QMoveEvent*) override { placeFace(); }
    void resizeEvent(QResizeEvent*) override { placeFace(); }

private:
    class CardFace final : public QWidget
    {
    public:
        explicit CardFace(QWidget* parent)
            : QWidget(parent)
        {
            // The face only paints, so mouse events pass through it.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            // paintEvent looks the colours up on each call, so a repaint is enough to pick up a
            // change. qOverload selects the update() without arguments.
            connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(continuousRoundedRect(rect(), kCardRadius), brandColor(BrandColor::Surface));
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            // Moves the path in by half the pen's width so that the line is not clipped. On a face
            // 100 wide the path runs from 0.5 to 99.5, and the line covers 0 to 1 and 99 to 100.
            painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius));
        }
    };

    // geometry() is in the parent's coordinates, which the face shares as a sibling. stackUnder
    // also works only between siblings, and keeps the face from covering the button.
    void placeFace()
    {
        m_face->setGeometry(geometry());
        m_face->stackUnder(this);
    }

    CardFace* m_face;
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
    heading->addWidget(new TextBlock(headlineStyle(), platformText(PlatformText::linkHeading), this));
    column->addLayout(heading);

    // Without a notice nothing is added, so no gap is left in the column.
    if (managedNotice) {
        managedNotice->setParent(this);
        column->addWidget(managedNotice);
    }

    // Created without a parent; the layout in LinkCard adopts it.
    auto* link
        = new StyledButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(tr("Link to Vantrel Pro")));
    connect(link, &QAbstractButton::clicked, this, &LinkWallPage::linkRequested);
    column->addWidget(new LinkCard(link, this));

    column->addWidget(new LegalLinks(opener, this));
    column->addStretch();
}

} // namespace vantrel
