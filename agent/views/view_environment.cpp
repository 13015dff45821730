/*
 * Holds the process-wide settings that views read, and tells them through one signal when a
 * setting takes a new value. Replacing the clock is the exception and sends no signal.
 */
#include "agent/views/view_environment.h"

#include "platform/desktop/window_compositing.h"

#include <QGuiApplication>
#include <QScreen>

namespace vantrel {

ViewEnvironment::ViewEnvironment()
    : m_clock(&Clock::system())
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Without a GUI application or a screen the ratio keeps its default of 1.
        if (const QScreen* screen = app->primaryScreen())
            m_devicePixelRatio = screen->devicePixelRatio();
    }
}

ViewEnvironment& ViewEnvironment::current()
{
    // Kept on the heap and not deleted, so it stays valid for objects destroyed late in shutdown.
    static auto* environment = new ViewEnvironment;
    return *environment;
}

void ViewEnvironment::setAppearance(Appearance appearance)
{
    // The exchange stores first and returns the old value, so listeners already read the new one.
    if (std::exchange(m_appearance, appearance) != appearance)
        emit changed();
}

void ViewEnvironment::setReduceMotion(bool reduceMotion)
{
    if (std::exchange(m_reduceMotion, reduceMotion) != reduceMotion)
        emit changed();
}

void ViewEnvironment::setInstantAnimations(bool instant)
{
    if (std::exchange(m_instantAnimations, instant) != instant)
        emit changed();
}

void ViewEnvironment::setClock(Clock* clock)
{
    m_clock = clock ? clock : &Clock::system();
}

void ViewEnvironment::setDevicePixelRatio(qreal ratio)
{
    if (std::exchange(m_devicePixelRatio, ratio) != ratio)
        emit changed();
}

bool ViewEnvironment::windowsComposite() const
{
    // A set answer wins, also when it is false.
    return m_windowsComposite ? *m_windowsComposite : windowSystemComposites();
}

void ViewEnvironment::setWindowsComposite(std::optional<bool> composite)
{
    if (std::exchange(m_windowsComposite, composite) != composite)
        emit changed();
}

} // namespace vantrel
