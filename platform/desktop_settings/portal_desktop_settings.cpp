#include "platform/desktop_settings/portal_desktop_settings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMap>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearance = u"org.freedesktop.appearance"_s;
const QString kGnomeInterface = u"org.gnome.desktop.interface"_s;
// A portal that is being started may take a moment; one that hangs must not keep the defaults waiting long.
constexpr int kReadTimeoutMs = 10'000;

using SettingGroups = QMap<QString, QVariantMap>;

// A value as the bus hands it: plain, or still wrapped in a variant.
QVariant unwrapped(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

template <typename T> std::optional<T> valueOf(const QVariant& value)
{
    const QVariant plain = unwrapped(value);
    if (plain.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return plain.value<T>();
}

} // namespace

PortalDesktopSettings::PortalDesktopSettings(QDBusConnection bus, QObject* parent)
    : DesktopSettings(parent)
    , m_bus(std::move(bus))
{
    // Qt finds the slot's argument types by name, and a type is known by name only once registered: without
    // this the subscription fails whenever nothing in the process has used a QDBusVariant before.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(
        kService, kPath, kInterface, u"SettingChanged"_s, this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    readAll();
}

void PortalDesktopSettings::readAll()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"ReadAll"_s);
    call << QStringList {kAppearance, kGnomeInterface};
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"a{sa{sv}}") {
            const auto groups = qdbus_cast<SettingGroups>(reply.arguments().constFirst());
            for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
                for (auto setting = group->cbegin(); setting != group->cend(); ++setting)
                    take(group.key(), setting.key(), setting.value());
            }
        }
        m_hasRead = true;
        update();
        emit readFinished();
    });
}

void PortalDesktopSettings::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    take(group, key, value.variant());
    update();
}

void PortalDesktopSettings::take(const QString& group, const QString& key, const QVariant& value)
{
    if (group == kAppearance && key == u"color-scheme")
        m_colorScheme = valueOf<uint>(value);
    else if (group == kAppearance && key == u"reduced-motion")
        m_reducedMotion = valueOf<uint>(value);
    else if (group == kGnomeInterface && key == u"enable-animations")
        m_enableAnimations = valueOf<bool>(value);
}

void PortalDesktopSettings::update()
{
    DesktopPreferences preferences;
    // Unknown values count as no preference.
    if (m_colorScheme == 1u)
        preferences.colorScheme = DesktopPreferences::ColorScheme::dark;
    else if (m_colorScheme == 2u)
        preferences.colorScheme = DesktopPreferences::ColorScheme::light;
    preferences.reduceMotion = m_reducedMotion == 1u || m_enableAnimations == false;
    if (std::exchange(m_preferences, preferences) != preferences)
        emit changed();
}

} // namespace vantrel
