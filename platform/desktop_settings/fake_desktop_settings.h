#pragma once

#include "platform/desktop_settings/desktop_settings.h"

namespace vantrel {

// Preferences a test sets; a change is announced as the desktop announces it, only when it is one.
class FakeDesktopSettings final : public DesktopSettings
{
public:
    DesktopPreferences preferences() const override { return m_preferences; }

    void setPreferences(DesktopPreferences preferences)
    {
        if (std::exchange(m_preferences, preferences) != preferences)
            emit changed();
    }

private:
    DesktopPreferences m_preferences;
};

} // namespace vantrel
