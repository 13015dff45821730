#pragma once

#include "agent/views/view_environment.h"
#include "platform/desktop_settings/desktop_settings.h"

#include <QPalette>

namespace vantrel {

// The views' appearance for the desktop's colour scheme, or for the palette's lightness when the desktop
// states none.
Appearance appearanceFor(DesktopPreferences::ColorScheme scheme, const QPalette& palette);

// Keeps the views' environment with the desktop while the agent runs: appearance and reduced motion from the
// desktop's settings, and the palette whenever it changes. Every open window redraws at once, and logos load
// again for the new appearance. Main thread; the settings and the environment outlive it.
class DesktopAppearance final : public QObject
{
public:
    DesktopAppearance(DesktopSettings& settings, ViewEnvironment& environment, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    DesktopSettings& m_settings;
    ViewEnvironment& m_environment;
};

} // namespace vantrel
