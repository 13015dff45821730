#include "agent/views/linking/splash_page.h"

#include "agent/views/linking/welcome_text_styles.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

constexpr int kTopSpace = 56;
constexpr int kBottomSpace = 16;
constexpr int kTextSpacing = 12;
constexpr int kTextSide = 32;
constexpr int kTextTop = 20;
// Illustrations may draw past their stage; a widget cannot, so the stage's widget is this much taller on
// either side than the room the layout keeps for it.
constexpr int kStageOverhang = 60;

} // namespace

SplashPage::SplashPage(const QString& eyebrow, const QString& title, const QString& subtitle, const StageBuilder& stage,
    double stageHeight, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacerItem(new QSpacerItem(0, kTopSpace, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_stageSlot = new QWidget(this);
    m_stageSlot->setFixedHeight(int(std::lround(stageHeight)));
    m_stageSlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_stageSlot->installEventFilter(this);
    column->addWidget(m_stageSlot);
    m_stage = stage();
    m_stage->setParent(this);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(kTextSide, kTextTop, kTextSide, 0);
    text->setSpacing(kTextSpacing);
    text->addWidget(new TextBlock(eyebrowStyle(), eyebrow.toUpper(), this));
    text->addWidget(new TextBlock(headlineStyle(), title, this));
    text->addWidget(new TextBlock(welcomeParagraphStyle(), subtitle, this));
    column->addLayout(text);

    column->addSpacerItem(new QSpacerItem(0, kBottomSpace, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_stage->lower(); // the texts stay readable where the drawing reaches under them
}

bool SplashPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stageSlot && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        m_stage->setGeometry(m_stageSlot->geometry().adjusted(0, -kStageOverhang, 0, kStageOverhang));
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
