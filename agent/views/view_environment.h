#pragma once

#include "core/kit/clock.h"

#include <QObject>

#include <optional>

namespace vantrel {

enum class Appearance {
    light,
    dark,
};

// Everything a view reads from its surroundings besides the session: appearance, motion, the clock and the
// pixel density. One per process: the agent keeps it with the desktop (`DesktopAppearance`); the gallery and
// tests set it so that every view renders the same way each time.
class ViewEnvironment : public QObject
{
    Q_OBJECT

public:
    static ViewEnvironment& current();

    Appearance appearance() const { return m_appearance; }
    bool isDark() const { return m_appearance == Appearance::dark; }
    void setAppearance(Appearance appearance);

    // The user asked for less motion: endless animations stand still.
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    // Every animation jumps to its end at once (the gallery's deterministic frames).
    bool instantAnimations() const { return m_instantAnimations; }
    void setInstantAnimations(bool instant);

    Clock& clock() const { return *m_clock; }
    // Not owned; the caller keeps it alive while it is installed.
    void setClock(Clock* clock);

    // Scale of off-screen rasters (logos); painting follows the device it paints on.
    qreal devicePixelRatio() const { return m_devicePixelRatio; }
    void setDevicePixelRatio(qreal ratio);

    // Whether the window system blends translucent windows with what lies behind them, which rounded menus
    // need. Asked of the window system anew on each call, unless an answer is set (the gallery sets both).
    bool windowsComposite() const;
    void setWindowsComposite(std::optional<bool> composite);

signals:
    void changed();

private:
    ViewEnvironment();

    Appearance m_appearance = Appearance::light;
    bool m_reduceMotion = false;
    bool m_instantAnimations = false;
    Clock* m_clock;
    qreal m_devicePixelRatio = 1;
    std::optional<bool> m_windowsComposite;
};

} // namespace vantrel
