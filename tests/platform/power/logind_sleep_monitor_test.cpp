// The sleep monitor against a fake logind on a private bus that the test starts.
#include "platform/power/logind_sleep_monitor.h"
#include "tests/support/private_bus.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

// A round trip through the bus: every message the connection sent before it has been handled there.
QCoro::Task<> roundTrip(std::shared_ptr<BusConnection> bus, bool* done)
{
    // The bus daemon answers GetId itself, so no service needs to be registered for this call.
    co_await bus->call(
        bus->methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"), 10s);
    *done = true;
}

// Takes any argument type so that a test can also send a signal whose argument is not a boolean.
QDBusMessage prepareForSleep(const QVariant& argument)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
    signal << argument;
    return signal;
}

TEST(LogindSleepMonitorTest, ReportsWellFormedPrepareForSleepFromLogindOnly)
{
    test::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection logind = bus.connect(u"fake-logind"_s);
    QDBusConnection other = bus.connect(u"other-peer"_s);
    ASSERT_TRUE(logind.registerService(u"org.freedesktop.login1"_s));
    const auto client = BusConnection::open(bus.address());

    LogindSleepMonitor monitor(client);
    QList<bool> changes;
    ASSERT_TRUE(monitor.start([&](bool goingToSleep) { changes.append(goingToSleep); }));
    bool matched = false;
    // The signals below come from other connections, so nothing else orders them after the
    // monitor's subscription. Without this wait they could pass the bus before it knows that the
    // client wants them.
    const QCoro::Task<> trip = roundTrip(client, &matched);
    ASSERT_TRUE(test::spinUntil([&] { return matched; }));

    // Right signal, wrong sender: this connection does not own the logind name. The next one has
    // the right sender but a string argument. Neither may reach the list.
    ASSERT_TRUE(other.send(prepareForSleep(true)));
    ASSERT_TRUE(logind.send(prepareForSleep(u"true"_s)));
    ASSERT_TRUE(logind.send(prepareForSleep(true)));
    ASSERT_TRUE(logind.send(prepareForSleep(false)));
    // Messages from one connection arrive in order, so the malformed signal has been dealt with
    // once both of these are in.
    ASSERT_TRUE(test::spinUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes, (QList<bool> {true, false}));
}

TEST(LogindSleepMonitorTest, CannotStartWithoutBus)
{
    QTemporaryDir folder;
    // Nothing listens at this path in the fresh folder, so the monitor gets a connection object
    // without a bus behind it.
    LogindSleepMonitor monitor(BusConnection::open(u"unix:path="_s + folder.filePath(u"no-bus"_s)));
    EXPECT_FALSE(monitor.start([](bool) {}));
}

} // namespace
} // namespace vantrel
