/*
 * Fades a widget in through a temporary opacity effect, driven by a helper object that is the
 * widget's child. The helper's name is how a later call finds a running fade, and the helper
 * removes itself and the effect once the animation ends.
 */
#include "agent/views/linking/fade_in.h"

#include "agent/views/view_environment.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace vantrel {

namespace {

const QString kFadeName = QStringLiteral("vantrel-fade-in");

// Lives on the widget while it fades, and takes the opacity effect away when the fade is over.
class Fade final : public QObject
{
public:
    Fade(QWidget* widget, const AnimationCurve& curve)
        : QObject(widget)
        , m_widget(widget)
        , m_effect(new QGraphicsOpacityEffect(widget))
    {
        setObjectName(kFadeName);
        m_effect->setOpacity(0);
        widget->setGraphicsEffect(m_effect);
        connect(&m_opacity, &AnimatedValue::frame, this, &Fade::step);
        m_opacity.animateTo(1, curve);
    }

private:
    void step()
    {
        m_effect->setOpacity(m_opacity.value());
        if (m_opacity.isAnimating())
            return;
        // Taking the effect off the widget also deletes it, so `m_effect` must not be used after
        // this. The fade itself goes later, since this slot runs inside a signal of its own member
        // `m_opacity`.
        m_widget->setGraphicsEffect(nullptr);
        deleteLater();
    }

    QWidget* m_widget;
    QGraphicsOpacityEffect* m_effect;
    AnimatedValue m_opacity {0};
};

} // namespace

void fadeIn(QWidget* widget, const AnimationCurve& curve)
{
    if (ViewEnvironment::current().instantAnimations())
        return;
    // The old fade has to go first: installing the new effect deletes the old one, which a
    // surviving fade would still write to.
    delete widget->findChild<QObject*>(kFadeName, Qt::FindDirectChildrenOnly);
    new Fade(widget, curve);
}

} // namespace vantrel
