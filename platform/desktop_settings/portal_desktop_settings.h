#pragma once

#include "platform/desktop_settings/desktop_settings.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <optional>

namespace vantrel {

// The desktop's preferences from the freedesktop settings portal (org.freedesktop.portal.Settings on the
// session bus): the colour scheme and the reduced-motion setting of org.freedesktop.appearance, and GNOME's
// enable-animations, read once with ReadAll and then followed through SettingChanged. Without a portal the
// preferences stay the defaults.
class PortalDesktopSettings final : public DesktopSettings
{
    Q_OBJECT

public:
    explicit PortalDesktopSettings(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    DesktopPreferences preferences() const override { return m_preferences; }
    // The first read has answered, with settings or with an error.
    bool hasRead() const { return m_hasRead; }

signals:
    void readFinished();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readAll();
    void take(const QString& group, const QString& key, const QVariant& value);
    void update();

    QDBusConnection m_bus;
    bool m_hasRead = false;
    // The raw values, each until the portal names it.
    std::optional<uint> m_colorScheme;
    std::optional<uint> m_reducedMotion;
    std::optional<bool> m_enableAnimations;
    DesktopPreferences m_preferences;
};

} // namespace vantrel
