/*
 * Puts an icon into the desktop's panel by exporting an adaptor on D-Bus and announcing its
 * service name to a watcher. Hosts read the adaptor's properties and call its slots, which come
 * out as signals of the item; the setters store a value and then signal hosts to read it again.
 * show() claims the bus name and exports the object before it follows the watcher's owner. Each
 * time a watcher appears the item registers, a successful reply leads to the question whether a
 * host runs, and that answer decides isShown().
 */
#include "platform/desktop/status_notifier_item.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QtEndian>

#include <unistd.h>

#include <array>

namespace vantrel {

// One image of the item's icon as the protocol carries it: ARGB32 pixels in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    // Rows follow one another without padding, width * height * 4 bytes in all.
    QByteArray argb;
};

struct SniToolTip
{
    QString iconName;
    QList<SniPixmap> pixmaps;
    QString title;
    QString text;
};

} // namespace vantrel

// The macro has to stand at global scope, hence the break in the namespace.
Q_DECLARE_METATYPE(vantrel::SniPixmap)
Q_DECLARE_METATYPE(vantrel::SniToolTip)

namespace vantrel {

// The order of the fields gives the wire signature (iiay). The reading operator mirrors it, and
// registering the type with QtDBus needs both.
QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

// Goes out as (sa(iiay)ss), so reordering the fields here would change the type that hosts see.
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {

const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The sizes panels draw items at, from a 16-point panel up to a large one on a doubled screen.
constexpr std::array kPixmapSides {16, 22, 24, 32, 48, 64};

QList<SniPixmap> pixmapsOf(const QIcon& icon)
{
    QList<SniPixmap> pixmaps;
    if (icon.isNull())
        return pixmaps;
    for (const int side : kPixmapSides) {
        // The conversion fixes one layout, 32 bits a pixel with alpha on top, which the copy below
        // relies on.
        const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // Sized from the image, as an icon may yield another size than the one asked for. An image
        // of 22 by 22 takes 22 * 22 * 4 = 1936 bytes.
        SniPixmap pixmap {image.width(), image.height(), QByteArray(image.width() * image.height() * 4, '\0')};
        auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The pixel 0xFF102030 becomes the bytes FF 10 20 30 whatever the machine's byte
            // order.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// Hosts that do not know where the item sits pass 0, 0.
std::optional<QPoint> placeOf(int x, int y)
{
    // Both must be zero: 0, 5 is still a place.
    if (x == 0 && y == 0)
        return std::nullopt;
    return QPoint(x, y);
}

} // namespace

// The item's interface on the bus. Its property and method names are the protocol's.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(QList<vantrel::SniPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(QList<vantrel::SniPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(QList<vantrel::SniPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(vantrel::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The item has to be the parent: ExportAdaptors exports the adaptors among the registered
    // object's children. It also means the adaptor never outlives m_item.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    { }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item->m_id; }
    QString title() const { return m_item->m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Serves all the icon name properties; with no name to look up in a theme, hosts are left with
    // the pixmaps.
    QString noName() const { return {}; }
    // Rendered anew on each read, so it follows the icon last set.
    QList<SniPixmap> iconPixmap() const { return pixmapsOf(m_item->m_icon); }
    QList<SniPixmap> noPixmaps() const { return {}; }
    // The tooltip's one line travels as the title; the longer text stays empty.
    SniToolTip toolTip() const { return {QString(), {}, m_item->m_toolTip, QString()}; }
    // The item has a popover of its own; its menu opens on ContextMenu, drawn by the agent.
    bool itemIsMenu() const { return false; }
    // An object path cannot be empty, so the property names one at which the item exports nothing.
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public slots:
    void Activate(int x, int y) { emit m_item->activated(placeOf(x, y)); }
    // Accepted without effect, so that a host gets an ordinary reply and not an unknown-method
    // error.
    void SecondaryActivate(int, int) { }
    void ContextMenu(int x, int y) { emit m_item->contextMenuRequested(placeOf(x, y)); }
    void Scroll(int, const QString&) { }

signals:
    // QtDBus relays these to the bus while the item is exported. Apart from NewStatus they carry
    // no value; a host has to read the property again.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* m_item;
};

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_id(std::move(id))
    , m_title(std::move(title))
    , m_adaptor(new StatusNotifierItemAdaptor(this))
{
    // QtDBus can marshal the adaptor's properties only once their types are registered. The static
    // runs this once per process, before any item can be exported.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<QList<SniPixmap>>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
    static int instances = 0;
    // The counter keeps several items of one process apart: process 4321 names its first
    // org.kde.StatusNotifierItem-4321-1 and its second org.kde.StatusNotifierItem-4321-2.
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++instances);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_onBus)
        return;
    // The name belongs to the connection, which others may share and which can outlive the item,
    // so it has to be given up by hand.
    m_bus.unregisterObject(kItemPath);
    m_bus.unregisterService(m_serviceName);
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    // Stored before the signal, since hosts answer it by reading the property. QIcon has no
    // comparison, so unlike the tooltip each call signals.
    m_icon = icon;
    emit m_adaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    emit m_adaptor->NewToolTip();
}

void StatusNotifierItem::show()
{
    // Once the item is on the bus, further calls do nothing; a second pass would double the
    // watcher connections.
    if (m_onBus || !m_bus.isConnected())
        return;
    if (!m_bus.registerService(m_serviceName)
        || !m_bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors))
        return;
    m_onBus = true;

    auto* watch = new QDBusServiceWatcher(kWatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // A panel that restarts hands the name over, or gives it up and takes it again.
    connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) {
            if (newOwner.isEmpty())
                watcherVanished();
            else
                watcherAppeared();
        });
    // Connected by the well-known name, so they follow a watcher that restarts.
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostRegistered"),
        this, SLOT(askWhetherHostRuns()));
    // A host that leaves may not be the last one, so both signals lead to a fresh question instead
    // of setting the state themselves.
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostUnregistered"),
        this, SLOT(askWhetherHostRuns()));
    // A watcher that already runs causes no owner change, so it has to be looked for once.
    if (m_bus.interface() && m_bus.interface()->isServiceRegistered(kWatcherService))
        watcherAppeared();
}

void StatusNotifierItem::watcherAppeared()
{
    // Has to come first: askWhetherHostRuns() gives up while no watcher is noted.
    setHasWatcher(true);
    registerWithWatcher();
}

void StatusNotifierItem::watcherVanished()
{
    setHasWatcher(false);
    setShown(false);
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Asynchronous, so a slow panel does not block the main thread.
    auto* reply = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) {
            setShown(false);
            return;
        }
        askWhetherHostRuns();
    });
}

void StatusNotifierItem::askWhetherHostRuns()
{
    if (!m_hasWatcher)
        return;
    QDBusMessage get
        = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kPropertiesInterface, QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* reply = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage answer = finished->reply();
        // Get wraps the property in a variant, hence the two steps to the bool. An error or an
        // empty reply counts as no host.
        const bool hostRuns = !finished->isError() && !answer.arguments().isEmpty()
            && answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
        // The watcher may have vanished while the answer was under way; a late yes must not show
        // the item again.
        setShown(m_hasWatcher && hostRuns);
    });
}

void StatusNotifierItem::setHasWatcher(bool has)
{
    if (has == m_hasWatcher)
        return;
    m_hasWatcher = has;
    emit hasWatcherChanged();
}

void StatusNotifierItem::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    // Set before the signal, so that a slot calling isShown() sees the new state.
    m_shown = shown;
    emit shownChanged();
}

} // namespace vantrel

#include "status_notifier_item.moc"
