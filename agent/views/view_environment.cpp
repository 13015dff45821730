#include "agent/views/view_environment.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace vantrel {

ViewEnvironment::ViewEnvironment()
    : m_clock(&Clock::system())
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The desktop's colour scheme shows in the palette the platform theme hands Qt.
        if (QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5)
            m_appearance = Appearance::dark;
        if (const QScreen* screen = app->primaryScreen())
            m_devicePixelRatio = screen->devicePixelRatio();
    }
}

ViewEnvironment& ViewEnvironment::current()
{
    static auto* environment = new ViewEnvironment;
    return *environment;
}

void ViewEnvironment::setAppearance(Appearance appearance)
{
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

void ViewEnvironment::setPlatformMajorVersion(int version)
{
    if (std::exchange(m_platformMajorVersion, version) != version)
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

} // namespace vantrel
