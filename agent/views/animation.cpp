/*
 * Motion here is computed from the environment's clock, not stepped: a curve turns elapsed seconds
 * into progress, and animated objects keep a start time and derive their state whenever asked.
 * Timers only announce that a repaint is due, so a late tick costs smoothness and not accuracy.
 * FrameTimer ticks only while it is started and its view is in sight. PhaseAnimator builds on it,
 * emits a frame only when its sample differs from the last one, and sleeps through the waits
 * between changes.
 */
#include "agent/views/animation.h"

#include "agent/views/view_environment.h"
#include "agent/views/window_sight.h"

#include <QPointF>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrel {

namespace {

// A share of the whole distance: a spring moving a value by 200 counts as settled within 0.2 of
// its target, then jumps the rest.
constexpr double kSettleTolerance = 0.001;

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

double secondsSince(std::chrono::milliseconds start)
{
    return double((ViewEnvironment::current().clock().elapsed() - start).count()) / 1000.0;
}

bool animationsStandStill()
{
    const ViewEnvironment& environment = ViewEnvironment::current();
    return environment.instantAnimations() || environment.reduceMotion();
}

} // namespace

AnimationCurve::AnimationCurve(Kind kind, double duration)
    : m_kind(kind)
    , m_duration(std::max(0.0, duration))
{ }

AnimationCurve AnimationCurve::linear(double duration)
{
    AnimationCurve curve(Kind::eased, duration);
    curve.m_easing = QEasingCurve(QEasingCurve::Linear);
    return curve;
}

AnimationCurve AnimationCurve::easeOut(double duration)
{
    AnimationCurve curve(Kind::eased, duration);
    curve.m_easing = bezier({0, 0}, {0.58, 1});
    return curve;
}

AnimationCurve AnimationCurve::easeInOut(double duration)
{
    AnimationCurve curve(Kind::eased, duration);
    curve.m_easing = bezier({0.42, 0}, {0.58, 1});
    return curve;
}

AnimationCurve AnimationCurve::spring(double response, double dampingFraction)
{
    AnimationCurve curve(Kind::spring, 0);
    // Written this way round so that NaN is turned away too; the curve returned has no length and
    // reads 1 from the start.
    if (!(response > 0))
        return curve;
    curve.m_omega = 2 * std::numbers::pi / response;
    curve.m_damping = std::clamp(dampingFraction, 0.01, 1.0);
    // Settled once the distance to the target stays within the tolerance; found by walking back from a
    // time by which any of these springs is still.
    constexpr double kStep = 0.001;
    // Here the decay factor is exp(-20π) for every response and damping, far below the tolerance.
    double t = 10 * response / curve.m_damping;
    // Set before the search because progress() answers 1 at or past the duration; left at 0, each
    // probe would look settled and the walk would run to zero.
    curve.m_duration = t;
    // Walking back finds the last time outside the tolerance. A forward search would stop too
    // early, where a bouncing spring merely crosses its target.
    while (t > 0 && std::abs(1 - curve.progress(t)) < kSettleTolerance)
        t -= kStep;
    curve.m_duration = t + kStep;
    return curve;
}

AnimationCurve AnimationCurve::delayed(double seconds) const
{
    // Waits add up: delayed(1).delayed(0.5) waits 1.5 seconds, and duration() grows with it.
    AnimationCurve curve = *this;
    curve.m_delay += std::max(0.0, seconds);
    return curve;
}

double AnimationCurve::progress(double seconds) const
{
    // Tested first so that the end is exactly 1 and a curve of zero length never reaches the
    // division below.
    if (seconds >= duration())
        return 1;
    seconds -= m_delay;
    if (seconds <= 0)
        return 0;
    if (m_kind == Kind::eased)
        return m_easing.valueForProgress(seconds / m_duration);
    const double decay = std::exp(-m_damping * m_omega * seconds);
    // At full damping the damped frequency is 0, and the general formula would divide by it.
    if (m_damping >= 1)
        return 1 - decay * (1 + m_omega * seconds);
    const double damped = m_omega * std::sqrt(1 - m_damping * m_damping);
    // Passes 1 when under-damped: a damping of 0.65 peaks near 1.07.
    return 1 - decay * (std::cos(damped * seconds) + m_damping * m_omega / damped * std::sin(damped * seconds));
}

AnimatedValue::AnimatedValue(double value, QObject* parent)
    : QObject(parent)
    , m_from(value)
    , m_to(value)
{
    m_frames.setInterval(kFrameInterval);
    connect(&m_frames, &QTimer::timeout, this, &AnimatedValue::tick);
}

double AnimatedValue::value() const
{
    const double p = m_curve.progress(secondsSince(m_start));
    return m_from + (m_to - m_from) * p;
}

bool AnimatedValue::isAnimating() const
{
    return secondsSince(m_start) < m_curve.duration();
}

void AnimatedValue::setValue(double value)
{
    m_from = m_to = value;
    m_curve = AnimationCurve::linear(0);
    m_frames.stop();
    emit frame();
}

void AnimatedValue::animateTo(double target, const AnimationCurve& curve)
{
    if (ViewEnvironment::current().instantAnimations()) {
        setValue(target);
        return;
    }
    // Must precede the assignments below, since value() reads all four fields they replace. Turned
    // back halfway from 0 to 10 on a linear curve, the value starts from 5.
    m_from = value(); // a change in mid-flight starts from where the value is now
    m_to = target;
    m_curve = curve;
    m_start = ViewEnvironment::current().clock().elapsed();
    m_frames.start();
    emit frame();
}

void AnimatedValue::tick()
{
    // Stopped before the signal, so a listener that calls animateTo() from it keeps its restarted
    // timer. The last frame still goes out, with the value on target.
    if (!isAnimating())
        m_frames.stop();
    emit frame();
}

FrameTimer::FrameTimer(QWidget* view, std::chrono::milliseconds interval)
    : m_view(view)
    , m_interval(interval)
{
    // Precise, so that a tick after a long hold lands on the frame where the motion starts again.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A hold leaves its long wait as the timer's interval. It is put back before the signal,
        // so that a new hold requested by a listener is not overwritten.
        if (m_timer.intervalAsDuration() != m_interval)
            m_timer.setInterval(m_interval);
        emit tick();
    });
    connect(&WindowSight::shared(), &WindowSight::changed, this, &FrameTimer::follow);
}

void FrameTimer::start()
{
    m_running = true;
    follow();
}

void FrameTimer::stop()
{
    m_running = false;
    m_timer.stop();
}

void FrameTimer::holdFor(std::chrono::milliseconds wait)
{
    // An inactive timer stays inactive: a hold must not wake one that is stopped or out of sight.
    if (m_timer.isActive())
        m_timer.start(std::max(wait, m_interval));
}

void FrameTimer::follow()
{
    const bool wanted = m_running && WindowSight::shared().canSee(m_view);
    if (!wanted)
        m_timer.stop();
    else if (!m_timer.isActive()) {
        // Started before the tick because a listener may call holdFor(), which ignores an inactive
        // timer. A timer already active is left alone, so sight changes do not cut a hold short.
        m_timer.start(m_interval);
        emit tick(); // the time out of sight is caught up at once
    }
}

PhaseAnimator::PhaseAnimator(
    int phaseCount, int stillPhase, std::function<AnimationCurve(int phase)> curveFor, QWidget* view)
    : m_phaseCount(std::max(1, phaseCount))
    , m_stillPhase(std::clamp(stillPhase, 0, m_phaseCount - 1))
    , m_frames(view)
{
    m_curves.reserve(std::size_t(m_phaseCount));
    for (int phase = 0; phase < m_phaseCount; ++phase) {
        m_curves.push_back(curveFor(phase));
        m_cycle += m_curves.back().duration();
    }
    connect(&m_frames, &FrameTimer::tick, this, &PhaseAnimator::nextFrame);
}

void PhaseAnimator::start()
{
    if (m_running)
        return;
    m_running = true;
    m_start = ViewEnvironment::current().clock().elapsed();
    // Taken after m_running is set, as a stopped animator samples as still, and before the timer
    // starts, whose first tick may come at once and is compared with it.
    m_shown = sample();
    if (!isStill())
        m_frames.start();
}

void PhaseAnimator::stop()
{
    m_running = false;
    m_frames.stop();
}

bool PhaseAnimator::isStill() const
{
    return !m_running || m_phaseCount < 2 || animationsStandStill();
}

PhaseAnimator::Sample PhaseAnimator::sample() const
{
    return position().first;
}

std::pair<PhaseAnimator::Sample, std::chrono::milliseconds> PhaseAnimator::position() const
{
    const Sample still {m_stillPhase, m_stillPhase, 1};
    if (isStill() || !(m_cycle > 0))
        return {still, std::chrono::milliseconds::max()};
    // The cycle starts by entering phase 1 from phase 0; entering phase 0 from the last closes it.
    double t = std::fmod(secondsSince(m_start), m_cycle);
    // With curves of 1, 2 and 3 seconds for phases 0, 1 and 2, a round lasts 6. At 8.5 seconds t
    // is 2.5; entering phase 1 uses up 2, so the sample runs from 1 to 2, half a second in.
    for (int step = 1; step <= m_phaseCount; ++step) {
        const int to = step % m_phaseCount;
        const AnimationCurve& curve = m_curves[std::size_t(to)];
        // The last step accepts whatever rounding leaves over.
        if (t < curve.duration() || step == m_phaseCount) {
            // Before its curve starts, a phase holds the picture it entered with.
            const auto hold = std::chrono::milliseconds(std::max(0L, std::lround((curve.delay() - t) * 1000)));
            return {{step - 1, to, curve.progress(t)}, hold};
        }
        t -= curve.duration();
    }
    return {still, std::chrono::milliseconds::max()};
}

void PhaseAnimator::nextFrame()
{
    const auto [now, hold] = position();
    if (now != m_shown) {
        m_shown = now;
        emit frame();
    }
    // Asked again after the signal, since a listener may have stopped the animator. If motion was
    // switched off, the still picture has just been sent.
    if (isStill())
        m_frames.stop();
    else if (hold > kFrameInterval)
        m_frames.holdFor(hold);
}

} // namespace vantrel
