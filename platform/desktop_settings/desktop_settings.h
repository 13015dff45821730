#pragma once

#include <QObject>

namespace vantrel {

// What the desktop asks of every application's looks.
struct DesktopPreferences
{
    enum class ColorScheme { noPreference, dark, light };

    ColorScheme colorScheme = ColorScheme::noPreference;
    // The user asked for less motion: animations that only decorate stand still.
    bool reduceMotion = false;

    bool operator==(const DesktopPreferences&) const = default;
};

// The desktop's appearance settings, followed while the agent runs. Until the desktop has answered, and on
// a desktop that offers no settings, the preferences are the defaults: no colour scheme, full motion.
class DesktopSettings : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual DesktopPreferences preferences() const = 0;

signals:
    // The preferences are different from what they were.
    void changed();
};

} // namespace vantrel
