// The daemon's polkit client against a fake org.freedesktop.PolicyKit1 on a private bus that the test starts.
#include "platform/authorization/polkit_admin_authority.h"
#include "tests/support/private_bus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using Details = QMap<QString, QString>;

// How the fake answers CheckAuthorization.
enum class Answer { granted, challenge, refused, wrongShape, error };

// Records each CheckAuthorization as "<signature> <subject kind> <field>=<type>:<value>… <action> <flags>" and
// answers it as told.
class FakePolkit final : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(describe(message));
        connection.send(answer(message));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    // Sets the reply for the calls that follow. The answer stays in force until the next call of
    // this method, so one setting can serve several checks.
    void answerWith(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }

    // Hands over the recorded calls and leaves the list empty, so the next comparison sees just
    // the calls made since.
    QStringList takeCalls()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    // Turns a call into one line that a test can compare as a whole. The argument types are part
    // of the line, because a real polkit reads them strictly and a wrong integer width would
    // otherwise pass unseen.
    static QString describe(const QDBusMessage& message)
    {
        const QVariantList arguments = message.arguments();
        // Another method, or another number of arguments, is recorded by its bare name, which then
        // fails the comparison instead of being read at wrong positions.
        if (message.member() != u"CheckAuthorization" || arguments.size() != 5)
            return message.member();
        // A structure arrives still marshalled and has to be read in the order of its signature,
        // (sa{sv}): first the kind, then the map of fields.
        const auto subject = arguments.at(0).value<QDBusArgument>();
        QString kind;
        QVariantMap fields;
        subject.beginStructure();
        subject >> kind >> fields;
        subject.endStructure();
        QStringList parts {message.signature(), kind};
        // QMap iterates in key order, so the fields come out as pid, start-time, uid, in whatever
        // order the client put them in.
        for (auto field = fields.cbegin(); field != fields.cend(); ++field)
            parts.append(u"%1=%2:%3"_s.arg(
                field.key(), QString::fromLatin1(field.value().typeName()), field.value().toString()));
        // The details and the last argument are not recorded by value; they show only in the
        // signature.
        parts.append({arguments.at(1).toString(), arguments.at(3).toString()});
        return parts.join(u' ');
    }

    QDBusMessage answer(const QDBusMessage& message) const
    {
        if (m_answer == Answer::error)
            return message.createErrorReply(u"org.freedesktop.PolicyKit1.Error.Failed"_s, u"no"_s);
        QDBusArgument result;
        result.beginStructure();
        // The two booleans are "authorized" and "challenge". The wrong shape also says true and
        // false here, like a grant, but then lacks the map of details: a client that read only the
        // first boolean would take it for a yes.
        result << (m_answer != Answer::refused && m_answer != Answer::challenge) << (m_answer == Answer::challenge);
        if (m_answer != Answer::wrongShape)
            result << Details {};
        result.endStructure();
        return message.createReply(QVariant::fromValue(result));
    }

    std::mutex m_mutex;
    QStringList m_calls;
    Answer m_answer = Answer::granted;
};

class PolkitAdminAuthorityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<Details>();
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available";
        // The object is registered before the name, so whoever finds the name on the bus also
        // finds an object that answers.
        m_service = m_bus.connect(u"polkit-service"_s);
        ASSERT_TRUE(m_service.registerVirtualObject(u"/org/freedesktop/PolicyKit1/Authority"_s, &m_polkit));
        ASSERT_TRUE(m_service.registerService(u"org.freedesktop.PolicyKit1"_s));
        m_authority = std::make_unique<PolkitAdminAuthority>(BusConnection::open(m_bus.address()));
    }

    bool check(AuthorizationPrompt prompt)
    {
        return test::runTask(m_authority->checkAuthorization(u"com.example.unlink"_s, {4242, 987654321, 1000}, prompt));
    }

    test::PrivateBus m_bus;
    FakePolkit m_polkit;
    // QDBusConnection has no default constructor; this unconnected one holds the place until SetUp
    // assigns the real one.
    QDBusConnection m_service {u"unset"_s};
    std::unique_ptr<PolkitAdminAuthority> m_authority;
};

TEST_F(PolkitAdminAuthorityTest, AsksForTheProcessAndGrantsOnlyAWellFormedYes)
{
    const struct
    {
        const char* name;
        Answer answer;
        bool granted;
    } cases[] = {
        {"granted", Answer::granted, true},
        {"needs a prompt", Answer::challenge, false},
        {"refused", Answer::refused, false},
        {"reply of another shape", Answer::wrongShape, false},
        {"error", Answer::error, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_polkit.answerWith(c.answer);
        EXPECT_EQ(check(AuthorizationPrompt::never), c.granted);
        // Comparing the whole list also shows that each check made exactly one call, with no
        // second try after a refusal or an error. The final 0 is the flags value without user
        // interaction.
        EXPECT_EQ(m_polkit.takeCalls(),
            QStringList {u"(sa{sv})sa{ss}us unix-process pid=uint:4242 start-time=qulonglong:987654321 uid=int:1000 "
                         "com.example.unlink 0"_s});
    }

    // Only a caller that allows it lets polkit prompt.
    m_polkit.answerWith(Answer::granted);
    EXPECT_TRUE(check(AuthorizationPrompt::allowed));
    const QStringList prompted = m_polkit.takeCalls();
    ASSERT_EQ(prompted.size(), 1);
    EXPECT_TRUE(prompted.first().endsWith(u"com.example.unlink 1"_s)) << prompted.first().toStdString();
}

TEST(PolkitAdminAuthorityWithoutBus, Refuses)
{
    // Nothing listens at a socket path in a fresh folder, so there is no bus to ask. The answer
    // must be no, even for a subject with uid 0.
    QTemporaryDir folder;
    PolkitAdminAuthority authority(BusConnection::open(u"unix:path="_s + folder.filePath(u"no-bus"_s)));
    EXPECT_FALSE(
        test::runTask(authority.checkAuthorization(u"com.example.unlink"_s, {1, 1, 0}, AuthorizationPrompt::never)));
}

} // namespace
} // namespace vantrel
