#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

namespace vantrel::test {

// A panel's StatusNotifierItem watcher and host, as xfce4-panel and Plasma run them: it takes registrations,
// says whether a host shows items, and lets the test act as the host on a registered item.
class FakeStatusNotifierWatcher final : public QDBusVirtualObject
{
public:
    static inline const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kPath = QStringLiteral("/StatusNotifierWatcher");
    static inline const QString kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kItemPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

    explicit FakeStatusNotifierWatcher(QDBusConnection bus)
        : m_bus(std::move(bus))
    { }

    // Takes the watcher's name on the bus, as a panel does when it starts.
    bool start() { return m_bus.registerVirtualObject(kPath, this) && m_bus.registerService(kService); }

    // Gives the name up, as a panel does when it ends.
    void stop()
    {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
    }

    void setHostRegistered(bool runs)
    {
        hostRegistered = runs;
        if (runs)
            m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("StatusNotifierHostRegistered")));
    }

    // A property of a registered item, as the host reads it.
    QVariant itemProperty(const QString& item, const QString& name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            item, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << kItemInterface << name;
        // Events run meanwhile: the item may live in this very process.
        const QDBusMessage reply = m_bus.call(get, QDBus::BlockWithGui);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // Calls one of the item's methods that take a place on the screen: "Activate", "ContextMenu".
    bool callItem(const QString& item, const QString& method, int x, int y) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(item, kItemPath, kItemInterface, method);
        call << x << y;
        return m_bus.call(call, QDBus::BlockWithGui).type() == QDBusMessage::ReplyMessage;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == kInterface && message.member() == QStringLiteral("RegisterStatusNotifierItem")) {
            registered.append(message.arguments().value(0).toString());
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QStringLiteral("Get") && message.arguments().value(0).toString() == kInterface) {
            const QString property = message.arguments().value(1).toString();
            QVariant value;
            if (property == QStringLiteral("IsStatusNotifierHostRegistered"))
                value = hostRegistered;
            else if (property == QStringLiteral("RegisteredStatusNotifierItems"))
                value = registered;
            else if (property == QStringLiteral("ProtocolVersion"))
                value = 0;
            if (value.isValid()) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
                return true;
            }
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

    // Item services in the order they registered, a service again for each time it registered.
    QStringList registered;
    bool hostRegistered = true;

private:
    QDBusConnection m_bus;
};

} // namespace vantrel::test
