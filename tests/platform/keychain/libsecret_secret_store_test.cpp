/*
 * Tests the libsecret store, and the session storage built on it, against a real Secret Service
 * instead of a fake. The suite starts a D-Bus daemon, points this process at it through the
 * environment, then starts a keyring daemon on that bus and waits until it takes secrets. Bus,
 * keyring and home folder are static and shared by the tests, so each test uses attributes of its
 * own or removes what it stored. What the storage writes is also read back with a separate
 * command-line tool.
 */
#include "platform/keychain/libsecret_secret_store.h"

#include "core/keychain_session_storage.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vantrel;

namespace {

// A private session bus with an unlocked login keyring on it, torn down after the suite.
class SecretServiceTest : public ::testing::Test
{
protected:
    // The order matters: the bus gives the address, the address goes into the environment, and
    // only then can the keyring and libsecret find the bus. A failed ASSERT returns early, so the
    // teardown has to cope with any part of this not done.
    static void SetUpTestSuite()
    {
        s_home = new QTemporaryDir;
        ASSERT_TRUE(s_home->isValid());
        ::chmod(QFile::encodeName(s_home->path()).constData(), 0700);

        QProcess bus;
        // With --fork the started process ends once the daemon runs in the background, so waiting
        // for its end is waiting for the bus. The daemon is then no child of ours and can be
        // stopped only through the printed pid.
        bus.start(u"dbus-daemon"_qs, {u"--session"_qs, u"--fork"_qs, u"--print-address=1"_qs, u"--print-pid=1"_qs});
        ASSERT_TRUE(bus.waitForFinished(10000)) << "dbus-daemon did not start";
        // The address is on the first line and the pid on the second.
        const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << "dbus-daemon gave no address";
        // toInt() gives 0 for text that is no number, which the next check turns into a failure.
        s_busPid = lines[1].toInt();
        ASSERT_GT(s_busPid, 0);
        // Has to come before the first use of libsecret in this process. The command-line tools
        // started later inherit it as well.
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].toUtf8());

        // Home, data and runtime folders all lie in the temporary folder, so the user's own
        // keyrings are neither read nor changed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_qs, s_home->path());
        env.insert(u"XDG_DATA_HOME"_qs, s_home->path() + u"/data"_qs);
        env.insert(u"XDG_RUNTIME_DIR"_qs, s_home->path());
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, lines[0]);
        s_keyring = new QProcess;
        s_keyring->setProcessEnvironment(env);
        s_keyring->start(u"gnome-keyring-daemon"_qs, {u"--foreground"_qs, u"--components=secrets"_qs, u"--unlock"_qs});
        ASSERT_TRUE(s_keyring->waitForStarted(10000)) << "gnome-keyring-daemon did not start";
        s_keyring->write("test-password");
        // --unlock reads the password from standard input up to its end, so the daemon waits until
        // the channel is closed.
        s_keyring->closeWriteChannel();

        // Asking the service before our daemon owns its name would start another one by bus activation,
        // without the unlocked login keyring.
        ASSERT_TRUE(test::spinUntil(secretServiceIsUp, std::chrono::seconds(20)))
            << "the Secret Service did not come up: " << s_keyring->readAllStandardError().toStdString();
        // An owned bus name does not yet prove that the keyring accepts items. Writing one does,
        // and removing it leaves the keyring empty for the tests.
        LibsecretSecretStore store;
        const SecretAttributes probe {{u"service"_qs, u"probe"_qs}, {u"account"_qs, u"probe"_qs}};
        ASSERT_EQ(store.write(probe, "1"), std::nullopt) << "the login keyring takes no secrets";
        ASSERT_EQ(store.remove(probe), std::nullopt);
    }

    static void TearDownTestSuite()
    {
        if (s_keyring) {
            s_keyring->terminate();
            // Asks first and forces after 5 s. The wait after this collects the killed process
            // before its QProcess is deleted.
            if (!s_keyring->waitForFinished(5000))
                s_keyring->kill();
            s_keyring->waitForFinished(5000);
            delete s_keyring;
            s_keyring = nullptr;
        }
        // A pid of 0 would send the signal to the test's own process group.
        if (s_busPid > 0)
            ::kill(s_busPid, SIGTERM);
        s_busPid = 0;
        // Last, because the keyring daemon keeps its files in this folder while it runs.
        delete s_home;
        s_home = nullptr;
    }

    // Asks the bus daemon whether the name has an owner, which does not start the service. If
    // dbus-send fails there is no matching output, so the answer is false and the caller's wait
    // tries again.
    static bool secretServiceIsUp()
    {
        QProcess query;
        query.start(u"dbus-send"_qs,
            {u"--session"_qs, u"--print-reply"_qs, u"--dest=org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
                u"org.freedesktop.DBus.NameHasOwner"_qs, u"string:org.freedesktop.secrets"_qs});
        query.waitForFinished(5000);
        return query.readAllStandardOutput().contains("boolean true");
    }

    // An independent client of the same service: what is stored is visible under the documented attributes.
    static QByteArray lookUpWithSecretTool(const QStringList& attributes)
    {
        QProcess tool;
        tool.start(u"secret-tool"_qs, QStringList {u"lookup"_qs} + attributes);
        tool.waitForFinished(10000);
        return tool.readAllStandardOutput();
    }

    static inline QTemporaryDir* s_home = nullptr;
    static inline QProcess* s_keyring = nullptr;
    static inline pid_t s_busPid = 0;
};

} // namespace

TEST_F(SecretServiceTest, KeychainSessionStorageStoresLoadsAndDeletes)
{
    KeychainSessionStorage storage(
        u"vantrel.device.session"_qs, u"TEAM.group.test"_qs, std::make_shared<LibsecretSecretStore>());
    const QDateTime expiry(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const StoredDeviceSession session {DeviceTokens {u"access"_qs, u"refresh"_qs, expiry}, false};

    EXPECT_EQ(storage.load(), std::nullopt);
    ASSERT_TRUE(storage.save(session));
    EXPECT_EQ(storage.load(), session);

    // The storage's first argument is stored as the account and its second as the access group;
    // the service name comes from the storage itself.
    const QStringList attributes {u"service"_qs, u"ai.vantrel.Vantrel-Desktop-Agent"_qs, u"account"_qs,
        u"vantrel.device.session"_qs, u"accessGroup"_qs, u"TEAM.group.test"_qs};
    // The stored bytes are compared exactly. The pieces join to {"revoked":false,"tokens":{...}},
    // with keys in the sorted order QJsonObject writes, and the UTC expiry ends in Z.
    EXPECT_EQ(lookUpWithSecretTool(attributes),
        QByteArray(R"({"accessExpiresAt":"2026-03-04T05:06:07Z","accessToken":"access","refreshToken":"refresh"})")
            .prepend(R"({"revoked":false,"tokens":)")
            .append('}'));

    // Replaced in place, not added beside the first item.
    const StoredDeviceSession revoked {std::nullopt, true};
    ASSERT_TRUE(storage.save(revoked));
    EXPECT_EQ(storage.load(), revoked);
    // Without tokens the key is left out, not written as null.
    EXPECT_EQ(lookUpWithSecretTool(attributes), QByteArray(R"({"revoked":true})"));

    // A session with neither tokens nor the revoked mark holds nothing worth keeping, so saving it
    // deletes the item.
    EXPECT_TRUE(storage.save(StoredDeviceSession {}));
    EXPECT_EQ(storage.load(), std::nullopt);
    EXPECT_TRUE(lookUpWithSecretTool(attributes).isEmpty());
    EXPECT_TRUE(storage.save(StoredDeviceSession {})) << "deleting a missing item still counts as stored";

    ASSERT_TRUE(storage.save(session));
    storage.clear();
    EXPECT_EQ(storage.load(), std::nullopt);
}

TEST_F(SecretServiceTest, AttributesOutsideTheSchemaAreRefused)
{
    // "path" is not an attribute of the schema. Each operation has to report a failure: silently
    // leaving the attribute out would make a lookup match on the service alone.
    LibsecretSecretStore store;
    const SecretAttributes foreign {{u"service"_qs, u"s"_qs}, {u"path"_qs, u"/etc"_qs}};
    EXPECT_TRUE(store.write(foreign, "x").has_value());
    EXPECT_TRUE(store.read(foreign).failure.has_value());
    EXPECT_TRUE(store.find(foreign).failure.has_value());
}

// Looking for the session asks nothing of the user; the answer follows what is stored.
TEST_F(SecretServiceTest, FindsAStoredSessionWithoutReadingIt)
{
    // An account name of its own keeps this test apart from items of the others; this one also has
    // no access group.
    KeychainSessionStorage storage(u"find"_qs, std::nullopt, std::make_shared<LibsecretSecretStore>());
    const SecretStore::Found none = storage.findStored();
    // Nothing stored is an answer, not a failure, so both fields are checked.
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.failure, std::nullopt);
    // A revoked session without tokens still counts as stored. The checked calls return the
    // failure, so nullopt means success.
    ASSERT_EQ(storage.saveChecked(StoredDeviceSession {std::nullopt, true}), std::nullopt);
    EXPECT_TRUE(storage.findStored().found);
    ASSERT_EQ(storage.clearChecked(), std::nullopt);
    EXPECT_FALSE(storage.findStored().found);
}
