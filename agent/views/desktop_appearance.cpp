/*
 * Merges the desktop's stated preferences with Qt's palette and writes the result to the views'
 * environment. A settings change and an application palette change both lead to apply(), which
 * compares before it writes and then repaints the top-level windows.
 */
#include "agent/views/desktop_appearance.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace vantrel {

Appearance appearanceFor(DesktopPreferences::ColorScheme scheme, const QPalette& palette)
{
    switch (scheme) {
    case DesktopPreferences::ColorScheme::dark:
        return Appearance::dark;
    case DesktopPreferences::ColorScheme::light:
        return Appearance::light;
    // Leaves the switch for the palette: a window colour of lightness 0.2 gives dark, exactly 0.5
    // gives light.
    case DesktopPreferences::ColorScheme::noPreference:
        break;
    }
    // The desktop's theme shows in the palette the platform theme hands Qt.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

DesktopAppearance::DesktopAppearance(DesktopSettings& settings, ViewEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_environment(environment)
{
    connect(&m_settings, &DesktopSettings::changed, this, &DesktopAppearance::apply);
    qApp->installEventFilter(this);
    apply();
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of all its main-thread objects, hence the test
    // for the application itself.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    return QObject::eventFilter(watched, event);
}

void DesktopAppearance::apply()
{
    const DesktopPreferences preferences = m_settings.preferences();
    const Appearance appearance = appearanceFor(preferences.colorScheme, QGuiApplication::palette());
    // Changes to other settings end here without a repaint.
    if (appearance == m_environment.appearance() && preferences.reduceMotion == m_environment.reduceMotion())
        return;
    m_environment.setAppearance(appearance);
    m_environment.setReduceMotion(preferences.reduceMotion);
    // Views that paint in the named colours pick the new ones up as they redraw.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->update();
}

} // namespace vantrel
