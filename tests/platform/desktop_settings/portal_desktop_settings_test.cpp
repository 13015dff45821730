// The portal backend against a fake org.freedesktop.portal.Settings on a private bus that the test starts.
#include "platform/desktop_settings/portal_desktop_settings.h"
#include "tests/support/private_bus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using SettingGroups = QMap<QString, QVariantMap>;
using ColorScheme = DesktopPreferences::ColorScheme;

const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;

// Answers ReadAll with the settings of the namespaces asked for, as the portal does, and announces changes.
class FakePortal final : public QDBusVirtualObject
{
public:
    SettingGroups settings;
    // Replaced at each ReadAll, so it holds what the latest call asked for.
    QStringList askedNamespaces;

    // Returns true for refused calls too, because the error reply has already been sent; with
    // false, Qt would send an error reply of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kInterface || message.member() != u"ReadAll") {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        askedNamespaces = message.arguments().value(0).toStringList();
        SettingGroups answer;
        for (const QString& group : std::as_const(askedNamespaces)) {
            // A namespace without settings is left out of the answer, so a portal with nothing set
            // replies with an empty map.
            if (settings.contains(group))
                answer.insert(group, settings.value(group));
        }
        connection.send(message.createReply(QVariant::fromValue(answer)));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }
};

class PortalDesktopSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Needed before a SettingGroups value can be put into a D-Bus reply, because Qt does not
        // know how to marshal this nested map until it is registered. Doing it again for each test
        // does no harm.
        qDBusRegisterMetaType<SettingGroups>();
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available";
        m_client = m_bus.connect(u"portal-client"_s);
        m_service = m_bus.connect(u"portal-service"_s);
        ASSERT_TRUE(m_client.isConnected() && m_service.isConnected());
    }

    void servePortal()
    {
        // The object is in place before the name is taken, so a client that sees the name can
        // already reach the object.
        ASSERT_TRUE(m_service.registerVirtualObject(kPath, &m_portal));
        ASSERT_TRUE(m_service.registerService(u"org.freedesktop.portal.Desktop"_s));
    }

    void announce(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, u"SettingChanged"_s);
        // The value is wrapped in QDBusVariant so that it travels as a D-Bus variant. Unwrapped,
        // it would go out as its bare type and the signal would have another signature.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(m_service.send(signal));
    }

    static bool waitFor(const std::function<bool()>& done) { return test::spinUntil(done); }

    test::PrivateBus m_bus;
    QDBusConnection m_client {u""_s};
    QDBusConnection m_service {u""_s};
    FakePortal m_portal;
};

TEST_F(PortalDesktopSettingsTest, WithoutAPortalThePreferencesStayTheDefaults)
{
    PortalDesktopSettings settings(m_client);
    QSignalSpy changed(&settings, &DesktopSettings::changed);
    // The read must count as done even when nobody answers it, or this wait would run out.
    ASSERT_TRUE(waitFor([&] { return settings.hasRead(); }));
    EXPECT_EQ(settings.preferences(), DesktopPreferences {});
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PortalDesktopSettingsTest, ReadsTheColourSchemeAndTheMotionSettingsOfItsNamespaces)
{
    // Scheme 1 means dark, and animations switched off mean reduced motion, so both fields leave
    // their defaults. The accent colour and the clock format are in the answer as well and must
    // have no effect.
    m_portal.settings = {
        {u"org.freedesktop.appearance"_s, {{u"color-scheme"_s, 1u}, {u"accent-color"_s, 0.5}}},
        {u"org.gnome.desktop.interface"_s, {{u"enable-animations"_s, false}, {u"clock-format"_s, u"24h"_s}}},
    };
    servePortal();
    PortalDesktopSettings settings(m_client);
    // Attached before the wait, so the change made by the first read is counted.
    QSignalSpy changed(&settings, &DesktopSettings::changed);
    ASSERT_TRUE(waitFor([&] { return settings.hasRead(); }));
    EXPECT_EQ(
        m_portal.askedNamespaces, (QStringList {u"org.freedesktop.appearance"_s, u"org.gnome.desktop.interface"_s}));
    EXPECT_EQ(settings.preferences(), (DesktopPreferences {ColorScheme::dark, true}));
    // Two preferences changed, but they came in one answer and must give one signal.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PortalDesktopSettingsTest, FollowsEveryChangeTheDesktopAnnounces)
{
    servePortal();
    PortalDesktopSettings settings(m_client);
    ASSERT_TRUE(waitFor([&] { return settings.hasRead(); }));
    // Attached after the first read, so only announced changes are counted.
    QSignalSpy changed(&settings, &DesktopSettings::changed);

    const QString appearance = u"org.freedesktop.appearance"_s;
    const QString gnome = u"org.gnome.desktop.interface"_s;
    // The steps build on each other: expected is the whole of the preferences after the step, not
    // just the part it touches. Dark is set again before the unknown scheme, because from no
    // preference the fall back to no preference would not be a change and would show nothing.
    const struct
    {
        const char* name;
        QString group;
        QString key;
        QVariant value;
        DesktopPreferences expected;
    } steps[] = {
        {"prefer dark", appearance, u"color-scheme"_s, 1u, {ColorScheme::dark, false}},
        {"another namespace's key changes nothing", u"org.example.other"_s, u"color-scheme"_s, 2u,
            {ColorScheme::dark, false}},
        {"prefer light", appearance, u"color-scheme"_s, 2u, {ColorScheme::light, false}},
        {"a value of the wrong type is no preference", appearance, u"color-scheme"_s, u"dark"_s,
            {ColorScheme::noPreference, false}},
        {"prefer dark again", appearance, u"color-scheme"_s, 1u, {ColorScheme::dark, false}},
        {"an unknown scheme is no preference", appearance, u"color-scheme"_s, 7u, {ColorScheme::noPreference, false}},
        {"reduced motion", appearance, u"reduced-motion"_s, 1u, {ColorScheme::noPreference, true}},
        {"motion again", appearance, u"reduced-motion"_s, 0u, {ColorScheme::noPreference, false}},
        {"animations off", gnome, u"enable-animations"_s, false, {ColorScheme::noPreference, true}},
        {"animations on", gnome, u"enable-animations"_s, true, {ColorScheme::noPreference, false}},
    };
    // Announcements arrive in order, so waiting for a change also shows that the no-change before it passed
    // without a signal.
    int expectedChanges = 0;
    // Starts at the defaults, which is also what the first read leaves, since the portal has no
    // settings here.
    DesktopPreferences last;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        announce(step.group, step.key, step.value);
        // A signal is expected only if the preferences differ from those of the step before. The
        // first step makes the count 1, the foreign namespace leaves it at 1, light makes it 2,
        // and the last step ends at 9.
        if (step.expected != last)
            ++expectedChanges;
        last = step.expected;
        // Checks the count together with the value, so a signal too many fails the step even when
        // the preferences are right.
        ASSERT_TRUE(waitFor([&] { return changed.count() == expectedChanges && settings.preferences() == last; }));
    }
}

} // namespace
} // namespace vantrel
