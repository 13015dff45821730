// The StatusNotifierItem against a fake panel (watcher and host) on a private bus that the test starts.
#include "platform/desktop/status_notifier_item.h"
#include "tests/support/fake_status_notifier_watcher.h"
#include "tests/support/private_bus.h"

#include <QDBusArgument>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

// One icon size as sent over the bus, with four bytes in argb for each pixel.
struct Pixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};

// The protocol's a(iiay), as a host reads it.
QList<Pixmap> readPixmaps(const QDBusArgument& argument)
{
    QList<Pixmap> pixmaps;
    // The argument has to be const: QDBusArgument overloads beginArray and beginStructure, and
    // only the const versions read, while the others start writing.
    argument.beginArray();
    while (!argument.atEnd()) {
        Pixmap pixmap;
        argument.beginStructure();
        argument >> pixmap.width >> pixmap.height >> pixmap.argb;
        argument.endStructure();
        pixmaps.append(pixmap);
    }
    argument.endArray();
    return pixmaps;
}

QList<Pixmap> pixmapsOf(const QVariant& value)
{
    return readPixmaps(value.value<QDBusArgument>());
}

// (sa(iiay)ss): the title, third.
QString toolTipTitleOf(const QVariant& value)
{
    // Const for the same reason as in readPixmaps. The fields can only be read in order.
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    argument.beginStructure();
    argument >> iconName;
    // Called only to move the argument past the icon's pixmaps, so that the next string is the
    // title.
    readPixmaps(argument);
    argument >> title;
    return title;
}

// Holds two connections to one private bus, one for the panel and one for the item, so that they
// talk as separate programs would. The watcher is built but not started; each test decides when
// the panel appears.
class StatusNotifierItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available";
        m_panelBus = m_bus.connect(u"panel"_s);
        m_agentBus = m_bus.connect(u"agent"_s);
        ASSERT_TRUE(m_panelBus.isConnected() && m_agentBus.isConnected());
        m_watcher = std::make_unique<test::FakeStatusNotifierWatcher>(m_panelBus);
    }

    std::unique_ptr<StatusNotifierItem> makeItem()
    {
        return std::make_unique<StatusNotifierItem>(u"ai.vantrel.test"_s, u"Vantrel AI Blocker"_s, m_agentBus);
    }

    static bool waitFor(const std::function<bool()>& done) { return test::spinUntil(done); }

    // The order matters: members are destroyed from the last to the first, so the watcher goes
    // before the connection it uses, and the bus goes last.
    test::PrivateBus m_bus;
    // QDBusConnection has no default constructor, so both start as placeholders until SetUp
    // assigns the real connections.
    QDBusConnection m_panelBus {u""_s};
    QDBusConnection m_agentBus {u""_s};
    std::unique_ptr<test::FakeStatusNotifierWatcher> m_watcher;
};

TEST_F(StatusNotifierItemTest, RegistersWithThePanelWhichListsItByTheProductsName)
{
    ASSERT_TRUE(m_watcher->start());
    auto item = makeItem();
    QPixmap glyph(22, 22);
    // One opaque colour fills the icon, so the first pixel must have the same bytes at whatever
    // size the item offers.
    glyph.fill(QColor(0x3a, 0x55, 0xe0));
    item->setIcon(QIcon(glyph));
    item->setToolTip(u"Vantrel AI Blocker, blocking on"_s);
    item->show();

    // Registration takes a trip over the bus, so the properties are read only once the item
    // reports itself as shown.
    ASSERT_TRUE(waitFor([&] { return item->isShown(); }));
    EXPECT_EQ(m_watcher->registered, QStringList {item->serviceName()});
    const QString service = item->serviceName();
    EXPECT_EQ(m_watcher->itemProperty(service, u"Title"_s).toString(), u"Vantrel AI Blocker"_s);
    EXPECT_EQ(m_watcher->itemProperty(service, u"Id"_s).toString(), u"ai.vantrel.test"_s);
    EXPECT_EQ(m_watcher->itemProperty(service, u"Status"_s).toString(), u"Active"_s);
    EXPECT_EQ(m_watcher->itemProperty(service, u"Category"_s).toString(), u"ApplicationStatus"_s);
    EXPECT_FALSE(m_watcher->itemProperty(service, u"ItemIsMenu"_s).toBool());
    EXPECT_EQ(toolTipTitleOf(m_watcher->itemProperty(service, u"ToolTip"_s)), u"Vantrel AI Blocker, blocking on"_s);

    const QList<Pixmap> pixmaps = pixmapsOf(m_watcher->itemProperty(service, u"IconPixmap"_s));
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const Pixmap& pixmap : pixmaps) {
        // Rows carry no padding: an icon of 22 by 22 must have exactly 1936 bytes.
        EXPECT_EQ(pixmap.argb.size(), pixmap.width * pixmap.height * 4);
        // Network byte order: alpha, red, green, blue.
        EXPECT_EQ(pixmap.argb.left(4), QByteArray("\xff\x3a\x55\xe0", 4)) << pixmap.width;
    }
}

TEST_F(StatusNotifierItemTest, PassesOnWhereTheHostPlacedIt)
{
    ASSERT_TRUE(m_watcher->start());
    auto item = makeItem();
    item->show();
    ASSERT_TRUE(waitFor([&] { return item->isShown(); }));
    QList<std::optional<QPoint>> activations;
    QList<std::optional<QPoint>> menus;
    QObject::connect(
        item.get(), &StatusNotifierItem::activated, [&](std::optional<QPoint> at) { activations.append(at); });
    QObject::connect(
        item.get(), &StatusNotifierItem::contextMenuRequested, [&](std::optional<QPoint> at) { menus.append(at); });

    EXPECT_TRUE(m_watcher->callItem(item->serviceName(), u"Activate"_s, 1300, 752));
    EXPECT_TRUE(m_watcher->callItem(item->serviceName(), u"ContextMenu"_s, 20, 10));
    // A host that does not know where the item is says 0, 0.
    EXPECT_TRUE(m_watcher->callItem(item->serviceName(), u"Activate"_s, 0, 0));
    // Compared without another wait, so the signals must have been emitted by the time callItem
    // returns. The call with 0, 0 still counts as an activation, but one without a position.
    EXPECT_EQ(activations, (QList<std::optional<QPoint>> {QPoint(1300, 752), std::nullopt}));
    EXPECT_EQ(menus, (QList<std::optional<QPoint>> {QPoint(20, 10)}));
}

// A panel that restarts gives its watcher's name up and takes it again; one that comes late is met then.
TEST_F(StatusNotifierItemTest, RegistersAgainWithEachPanelThatComes)
{
    auto item = makeItem();
    // Called once, before there is a panel. The item has to remember it and register by itself
    // whenever a watcher appears.
    item->show();
    EXPECT_FALSE(item->hasWatcher());
    EXPECT_FALSE(item->isShown());

    ASSERT_TRUE(m_watcher->start());
    ASSERT_TRUE(waitFor([&] { return item->isShown(); }));

    m_watcher->stop();
    ASSERT_TRUE(waitFor([&] { return !item->hasWatcher(); }));
    EXPECT_FALSE(item->isShown());

    ASSERT_TRUE(m_watcher->start());
    ASSERT_TRUE(waitFor([&] { return item->isShown(); }));
    // The fake keeps its list across stop and start, so two entries mean one registration per
    // panel, both under the same service name.
    EXPECT_EQ(m_watcher->registered, (QStringList {item->serviceName(), item->serviceName()}));
}

TEST_F(StatusNotifierItemTest, IsShownOnlyOnceAHostRuns)
{
    m_watcher->hostRegistered = false;
    ASSERT_TRUE(m_watcher->start());
    auto item = makeItem();
    item->show();
    // Waits until the registration has reached the watcher and then drains the events, so that
    // isShown is false because no host runs and not because the item is still busy registering.
    ASSERT_TRUE(waitFor([&] { return item->hasWatcher() && m_watcher->registered.size() == 1; }));
    test::drainEvents();
    EXPECT_FALSE(item->isShown());

    m_watcher->setHostRegistered(true);
    EXPECT_TRUE(waitFor([&] { return item->isShown(); }));
}

} // namespace
} // namespace vantrel
