/*
 * Fades widgets by means of opacity effects and still pictures. A cross-fade lays a snapshot of
 * the old look over the view, runs the change beneath it, then fades the live widget in while the
 * snapshot fades out. The helper objects are children of the widget or of its parent and delete
 * themselves when their animation ends. Instant animations skip the helpers and leave just the
 * change.
 */
#include "agent/views/transitions.h"

#include "agent/views/view_environment.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QStackedLayout>
#include <QWidget>

namespace vantrel {

namespace {

// Fade declares no Q_OBJECT, so findChild cannot tell it from other objects by type; this name
// marks it instead.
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
        // Taking the effect off the widget also deletes it, so m_effect must not be used after
        // this.
        m_widget->setGraphicsEffect(nullptr);
        // This runs inside a signal of m_opacity, a member of this object, so deleting at once
        // would destroy the sender while it is still emitting.
        deleteLater();
    }

    QWidget* m_widget;
    QGraphicsOpacityEffect* m_effect;
    AnimatedValue m_opacity {0};
};

// A view as it looked before a change, laid over where it was and fading out; gone when it is transparent.
class FadingSnapshot final : public QWidget
{
public:
    FadingSnapshot(QWidget* view, const AnimationCurve& curve)
        : QWidget(view->parentWidget())
        , m_snapshot(snapshot(view))
    {
        // The snapshot lies on top during the fade; clicks pass through it to the live widgets
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(view->geometry());
        connect(&m_opacity, &AnimatedValue::frame, this, [this] {
            if (!m_opacity.isAnimating())
                deleteLater();
            update();
        });
        m_opacity.animateTo(0, curve);
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity.value());
        painter.drawPixmap(0, 0, m_snapshot);
    }

private:
    // What the view draws itself, without the window background a grab would put behind it.
    static QPixmap snapshot(QWidget* view)
    {
        // The pixmap is sized in device pixels: a view of 200 by 100 at ratio 2 needs 400 by 200.
        // Setting the ratio on it makes it draw at 200 by 100 again, without blur.
        QPixmap pixmap(view->size() * view->devicePixelRatio());
        pixmap.setDevicePixelRatio(view->devicePixelRatio());
        pixmap.fill(Qt::transparent);
        view->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        return pixmap;
    }

    QPixmap m_snapshot;
    AnimatedValue m_opacity {1};
};

void crossFadeBetween(
    QWidget* before, QWidget* after, const std::function<void()>& change, const AnimationCurve& curve)
{
    // Off screen there is nothing to see change.
    const bool fades = before && before->isVisible() && !ViewEnvironment::current().instantAnimations();
    // The picture has to be taken before change() runs, or it would show the new look. The view's
    // parent owns the snapshot.
    if (fades)
        new FadingSnapshot(before, curve);
    change();
    if (fades)
        fadeIn(after, curve);
}

} // namespace

void setOpacity(QWidget* widget, double opacity)
{
    // An effect of another kind counts as none here: at full opacity it stays in place, and below
    // that the new opacity effect replaces it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, opacity));
}

void fadeIn(QWidget* widget, const AnimationCurve& curve)
{
    if (ViewEnvironment::current().instantAnimations())
        return;
    // The earlier fade goes first; left running, it would at its end remove the effect that the
    // new fade has installed.
    delete widget->findChild<QObject*>(kFadeName, Qt::FindDirectChildrenOnly);
    new Fade(widget, curve);
}

void crossFade(QWidget* view, const std::function<void()>& change, const AnimationCurve& curve)
{
    crossFadeBetween(view, view, change, curve);
}

void crossFade(QStackedLayout& stack, QWidget* page, const AnimationCurve& curve)
{
    // The lambda may capture by reference because the change runs before this call returns.
    if (stack.currentWidget() != page)
        crossFadeBetween(stack.currentWidget(), page, [&] { stack.setCurrentWidget(page); }, curve);
}

bool layoutChangesStandStill()
{
    const ViewEnvironment& environment = ViewEnvironment::current();
    return environment.instantAnimations() || environment.reduceMotion();
}

} // namespace vantrel
