// The resolved backend against a fake org.freedesktop.resolve1 on a private bus that the test starts.
#include "platform/dns_settings/bus_resolved_presence.h"
#include "platform/dns_settings/resolved_split_dns.h"
#include "platform/system_bus/bus_connection.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace vantrel;
using namespace Qt::StringLiterals;

namespace {

// Each call as "<member>(<signature>) <arguments>", arrays and structures spelt out.
QString describeArgument(const QVariant& value)
{
    // Arrays of structures arrive still packed as a QDBusArgument and must be unpacked step by
    // step. Plain numbers, booleans and strings arrive as ordinary variants and go to toString
    // below.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // The signature is read before the array is entered, while it still describes the whole
        // argument. Anything other than a(iay) is unpacked as pairs of a string and a boolean.
        const bool addresses = argument.currentSignature() == u"a(iay)";
        QStringList items;
        argument.beginArray();
        while (!argument.atEnd()) {
            argument.beginStructure();
            if (addresses) {
                qint32 family = 0;
                QByteArray address;
                argument >> family >> address;
                items.append(QString::number(family) + u':' + QString::fromLatin1(address.toHex()));
            } else {
                QString domain;
                bool routingOnly = false;
                argument >> domain >> routingOnly;
                items.append(domain + (routingOnly ? u":routing"_s : u":search"_s));
            }
            argument.endStructure();
        }
        argument.endArray();
        return u'[' + items.join(u',') + u']';
    }
    return value.toString();
}

// Records each method call as a line of text and answers it with an empty reply or, for one chosen
// member, an error. As a virtual object it receives the raw messages for its path, so no D-Bus
// method needs declaring. The mutex covers the call list and the failing name, which the handler
// and the test both use.
class FakeResolved final : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QStringList arguments;
        for (const QVariant& value : message.arguments())
            arguments.append(describeArgument(value));
        std::lock_guard lock(m_mutex);
        // The call is noted before it is answered, so a failing call is in the list too. Trimming
        // removes the space that a call without arguments would leave after "FlushCaches()".
        m_calls.append(u"%1(%2) %3"_s.arg(message.member(), message.signature(), arguments.join(u' ')).trimmed());
        if (message.member() == m_failing)
            connection.send(message.createErrorReply(u"org.freedesktop.resolve1.LinkBusy"_s, u"busy"_s));
        else
            connection.send(message.createReply());
        // True tells Qt that the message has been dealt with; otherwise Qt would answer the caller
        // with an error of its own.
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    QStringList takeCalls()
    {
        std::lock_guard lock(m_mutex);
        // Taking the list also empties it, so each check sees just the calls made since the
        // previous one.
        return std::exchange(m_calls, {});
    }

    void failOn(QString member)
    {
        std::lock_guard lock(m_mutex);
        // The member goes on failing until another name is set. The initial empty name matches no
        // call.
        m_failing = std::move(member);
    }

private:
    std::mutex m_mutex;
    QStringList m_calls;
    QString m_failing;
};

class ResolvedSplitDnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // The stock session configuration, listening on a socket of the test's own.
        m_bus.start(daemon,
            {u"--session"_s, u"--nofork"_s, u"--print-address"_s,
                u"--address=unix:path="_s + m_folder.filePath(u"bus"_s)});
        ASSERT_TRUE(m_bus.waitForStarted());
        // The daemon prints its address once it has set up its socket, so a readable line means
        // that clients can connect.
        ASSERT_TRUE(test::spinUntil([&] { return m_bus.canReadLine(); }));
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();

        m_client = BusConnection::open(address);
        // The fake service has a connection separate from the client's, so the calls really cross
        // the bus.
        m_service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, u"resolved-service"_s));
        ASSERT_TRUE(m_client->isConnected() && m_service->isConnected());
        // The object is registered before the name, so whoever sees the name appear can already
        // call the object.
        ASSERT_TRUE(m_service->registerVirtualObject(u"/org/freedesktop/resolve1"_s, &m_resolved));
        ASSERT_TRUE(m_service->registerService(u"org.freedesktop.resolve1"_s));
    }

    void TearDown() override
    {
        // Both handles are dropped before the named connection is removed and the daemon killed.
        // After a skip in SetUp they are still null and the daemon was never started.
        m_client.reset();
        m_service.reset();
        QDBusConnection::disconnectFromBus(u"resolved-service"_s);
        m_bus.kill();
        m_bus.waitForFinished();
    }

    QTemporaryDir m_folder;
    QProcess m_bus;
    FakeResolved m_resolved;
    std::shared_ptr<BusConnection> m_client;
    std::unique_ptr<QDBusConnection> m_service;
};

const DNSSettings kSettings {
    {u"198.18.0.1"_s, u"fd56:616e:7472:656c::1"_s}, {u"chat.example.com"_s, u"bad..name"_s, u"Example.ORG"_s}, true};

} // namespace

TEST_F(ResolvedSplitDnsTest, ApplySetsServersRoutingDomainsNoDefaultRouteThenFlushes)
{
    ResolvedSplitDns dns(m_client);
    EXPECT_EQ(test::runTask(dns.apply(7, kSettings)), std::nullopt);
    // The comparison covers order as well as content. The flush comes last, so answers cached
    // under the old settings are dropped once the new ones are in force.
    EXPECT_EQ(m_resolved.takeCalls(),
        (QStringList {u"SetLinkDNS(ia(iay)) 7 [2:c6120001,10:fd56616e7472656c0000000000000001]"_s,
            u"SetLinkDomains(ia(sb)) 7 [chat.example.com:routing,Example.ORG:routing]"_s,
            u"SetLinkDefaultRoute(ib) 7 false"_s, u"FlushCaches()"_s}));

    EXPECT_EQ(test::runTask(dns.revert(7)), std::nullopt);
    EXPECT_EQ(m_resolved.takeCalls(), (QStringList {u"RevertLink(i) 7"_s, u"FlushCaches()"_s}));
}

TEST_F(ResolvedSplitDnsTest, ErrorsStopTheSequenceAndComeBackAsText)
{
    ResolvedSplitDns dns(m_client);
    m_resolved.failOn(u"SetLinkDomains"_s);
    EXPECT_EQ(
        test::runTask(dns.apply(3, kSettings)), u"SetLinkDomains failed: org.freedesktop.resolve1.LinkBusy: busy"_s);
    // Of the four calls only SetLinkDNS and the failing SetLinkDomains were made; the default
    // route and the flush never followed.
    EXPECT_EQ(m_resolved.takeCalls().size(), 2);

    // The bad server comes after two good ones, yet no call at all may go out: the servers are
    // checked before the first message is sent.
    DNSSettings badServer = kSettings;
    badServer.servers.append(u"198.18.0.1; rm"_s);
    EXPECT_EQ(test::runTask(dns.apply(3, badServer)), u"invalid DNS server: 198.18.0.1; rm"_s);
    EXPECT_TRUE(m_resolved.takeCalls().isEmpty());
}

TEST_F(ResolvedSplitDnsTest, PresenceFollowsResolvedsNameOnTheBus)
{
    BusResolvedPresence presence(m_client);
    QList<bool> changes;
    // The state at the start is the result of watch and does not go through the callback, which is
    // why the list below begins with false.
    EXPECT_TRUE(test::runTask(presence.watch([&](bool running) { changes.append(running); })));

    ASSERT_TRUE(m_service->unregisterService(u"org.freedesktop.resolve1"_s));
    ASSERT_TRUE(test::spinUntil([&] { return changes == QList<bool> {false}; }));
    ASSERT_TRUE(m_service->registerService(u"org.freedesktop.resolve1"_s));
    ASSERT_TRUE(test::spinUntil([&] { return changes == (QList<bool> {false, true}); }));

    // Nothing listens at this address. A bus that cannot be reached counts as resolved not
    // running.
    BusResolvedPresence noBus(BusConnection::open(u"unix:path="_s + m_folder.filePath(u"no-bus"_s)));
    EXPECT_FALSE(test::runTask(noBus.watch([](bool) {})));
}
