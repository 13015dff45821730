// The bus connection's contract for calls that do not end well: no answer in time, and a bus that goes away.
#include "platform/system_bus/bus_connection.h"
#include "tests/support/private_bus.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

// Takes every call and never answers.
class SilentService final : public QDBusVirtualObject
{
public:
    // Atomic so that the test can read the count even if a call is being handled on another
    // thread.
    std::atomic<int> calls = 0;

    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        // True tells Qt that the message was handled; with false Qt would send an error reply, and
        // the call would not stay unanswered.
        return true;
    }

    QString introspect(const QString&) const override { return {}; }
};

QCoro::Task<> callInto(std::shared_ptr<BusConnection> bus, std::chrono::milliseconds timeout, QString* outcome)
{
    BusMessage call = bus->methodCall("com.example.Silent", "/", "com.example.Silent", "Wait");
    // The outcome is written only after the wait, so the caller's string must outlive the call. An
    // empty reply is recorded as "not sent", anything else as its error text.
    const BusMessage reply = co_await bus->call(std::move(call), timeout);
    *outcome = reply ? busErrorText(reply.get()) : u"not sent"_s;
}

class BusConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bus = std::make_unique<test::PrivateBus>();
        if (m_bus->address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available";
        m_service = m_bus->connect(u"silent-service"_s);
        // The object is registered before the name, so nobody can find the service by name while
        // it has no object to take the call.
        ASSERT_TRUE(m_service.registerVirtualObject(u"/"_s, &m_silent));
        ASSERT_TRUE(m_service.registerService(u"com.example.Silent"_s));
        m_client = BusConnection::open(m_bus->address());
        ASSERT_TRUE(m_client->isConnected());
    }

    // Declared first and therefore destroyed last, because m_service is given a pointer to it.
    SilentService m_silent;
    std::unique_ptr<test::PrivateBus> m_bus;
    QDBusConnection m_service {u"unset"_s};
    std::shared_ptr<BusConnection> m_client;
};

TEST_F(BusConnectionTest, UnansweredCallEndsWithNoReplyAtItsTimeout)
{
    QString outcome;
    const QCoro::Task<> call = callInto(m_client, 50ms, &outcome);
    ASSERT_TRUE(test::spinUntil([&] { return !outcome.isEmpty(); }));
    EXPECT_TRUE(outcome.startsWith(u"org.freedesktop.DBus.Error.NoReply: "_s)) << outcome.toStdString();
    EXPECT_EQ(m_silent.calls, 1);
}

TEST_F(BusConnectionTest, PendingCallFailsWhenTheBusGoesAway)
{
    QString outcome;
    // Ten minutes keeps the call's own timeout out of play, so the NoReply below comes from the
    // loss of the bus.
    const QCoro::Task<> call = callInto(m_client, 10min, &outcome);
    // Makes sure the call has reached the service and is truly pending before the bus is taken
    // away.
    ASSERT_TRUE(test::spinUntil([&] { return m_silent.calls == 1; }));
    m_bus.reset();
    ASSERT_TRUE(test::spinUntil([&] { return !outcome.isEmpty(); }));
    EXPECT_TRUE(outcome.startsWith(u"org.freedesktop.DBus.Error.NoReply: "_s)) << outcome.toStdString();
    EXPECT_FALSE(m_client->isConnected());

    QString afterwards;
    const QCoro::Task<> late = callInto(m_client, 50ms, &afterwards);
    // Checked without running the event loop: a call on a lost connection ends at once, inside
    // callInto.
    EXPECT_EQ(afterwards, u"not sent"_s);
}

} // namespace
} // namespace vantrel
