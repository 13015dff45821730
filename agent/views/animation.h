#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace vantrel {

// About 60 frames a second.
inline constexpr std::chrono::milliseconds kFrameInterval {16};

// A timing curve: progress from 0 to 1 after a number of seconds (a spring may overshoot on the way).
class AnimationCurve final
{
public:
    static AnimationCurve linear(double duration);
    static AnimationCurve easeOut(double duration);
    static AnimationCurve easeInOut(double duration);
    // A critically or under-damped spring: `response` is the period of the undamped oscillation in
    // seconds, `dampingFraction` 1 settles without overshoot, smaller values bounce.
    static AnimationCurve spring(double response, double dampingFraction);

    // The same curve, started after a wait of `seconds` during which its progress stays 0.
    AnimationCurve delayed(double seconds) const;

    double progress(double seconds) const;
    // Seconds until the curve has settled at 1, the wait included.
    double duration() const { return m_delay + m_duration; }
    // Seconds of the wait before the curve starts, during which its progress stays 0.
    double delay() const { return m_delay; }

private:
    enum class Kind {
        eased,
        spring,
    };
    AnimationCurve(Kind kind, double duration);

    Kind m_kind;
    double m_duration;
    double m_delay = 0;
    QEasingCurve m_easing;
    double m_omega = 0;
    double m_damping = 1;
};

// A number that moves to its target along a curve, read from the environment's clock. While it moves it
// emits `frame` about 60 times a second so that its view can repaint.
class AnimatedValue : public QObject
{
    Q_OBJECT

public:
    explicit AnimatedValue(double value, QObject* parent = nullptr);

    double value() const;
    double target() const { return m_to; }
    bool isAnimating() const;

    void setValue(double value);
    // Jumps when the environment asks for instant animations.
    void animateTo(double target, const AnimationCurve& curve);

signals:
    void frame();

private:
    void tick();

    double m_from;
    double m_to;
    AnimationCurve m_curve = AnimationCurve::linear(0);
    std::chrono::milliseconds m_start {0};
    QTimer m_frames;
};

// The clock of an endless animation that `view` draws: ticks every `interval` while it runs and the view can
// be seen (WindowSight). Hidden, minimised or covered, the view does not wake the process; when it comes back
// into sight the ticks resume at once.
class FrameTimer : public QObject
{
    Q_OBJECT

public:
    explicit FrameTimer(QWidget* view, std::chrono::milliseconds interval = kFrameInterval);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Whether the process will be woken for a next tick.
    bool isTicking() const { return m_timer.isActive(); }
    // Nothing changes for `wait`: the next tick comes after it instead of the interval.
    void holdFor(std::chrono::milliseconds wait);

signals:
    void tick();

private:
    void follow();

    QWidget* m_view;
    std::chrono::milliseconds m_interval;
    bool m_running = false;
    QTimer m_timer;
};

// Cycles endlessly through `phaseCount` phases, each change animated with the curve chosen for the phase
// being entered. With reduced motion or instant animations it stands still on `stillPhase`. `curveFor` is
// asked once per phase on construction: springs find their settling time by search, too slow for a frame.
class PhaseAnimator : public QObject
{
    Q_OBJECT

public:
    struct Sample
    {
        int from = 0;
        int to = 0;
        double progress = 1; // of the change from `from` to `to`

        bool operator==(const Sample&) const = default;
    };

    // `view` draws the animation: frames come only while it can be seen, and only when the sample changed.
    PhaseAnimator(int phaseCount, int stillPhase, std::function<AnimationCurve(int phase)> curveFor, QWidget* view);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    bool isStill() const;
    Sample sample() const;
    // Whether the process will be woken for a next frame.
    bool isTicking() const { return m_frames.isTicking(); }

signals:
    void frame();

private:
    // The sample at the current time, and for how long it stays the same (zero while a curve runs).
    std::pair<Sample, std::chrono::milliseconds> position() const;
    void nextFrame();

    int m_phaseCount;
    int m_stillPhase;
    std::vector<AnimationCurve> m_curves; // one per phase
    double m_cycle = 0; // seconds for one round through every phase
    bool m_running = false;
    std::chrono::milliseconds m_start {0};
    Sample m_shown; // of the last frame sent
    FrameTimer m_frames;
};

} // namespace vantrel
