#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

namespace vantrel {

class StatusNotifierItemAdaptor;

// The agent's item in the panel of a StatusNotifierItem host (KDE Plasma, Xfce's status tray, GNOME with an
// AppIndicator extension), spoken to over the session bus. It registers with the host's watcher whenever one
// runs, again after the panel restarts, and passes on where the host asked it to open. Main thread only.
class StatusNotifierItem final : public QObject
{
    Q_OBJECT

public:
    static inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
    static inline const QString kItemPath = QStringLiteral("/StatusNotifierItem");

    // `id` stays the same from session to session; hosts list the item under `title`.
    StatusNotifierItem(
        QString id, QString title, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    // Puts the item on the bus and registers it with the watcher, now and whenever a watcher appears.
    void show();

    // A watcher runs now; a host may show the item.
    bool hasWatcher() const { return m_hasWatcher; }
    // A watcher took the item and says a host shows its items.
    bool isShown() const { return m_shown; }
    // The item's name on the bus.
    const QString& serviceName() const { return m_serviceName; }

signals:
    void hasWatcherChanged();
    void shownChanged();
    // A click on the item or its activation from the keyboard; `at` is where the host placed it on the
    // screen, none when the host did not say.
    void activated(std::optional<QPoint> at);
    void contextMenuRequested(std::optional<QPoint> at);

private slots:
    void askWhetherHostRuns();

private:
    friend class StatusNotifierItemAdaptor;

    void watcherAppeared();
    void watcherVanished();
    void registerWithWatcher();
    void setHasWatcher(bool has);
    void setShown(bool shown);

    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_id;
    QString m_title;
    QIcon m_icon;
    QString m_toolTip;
    StatusNotifierItemAdaptor* m_adaptor;
    bool m_onBus = false;
    bool m_hasWatcher = false;
    bool m_shown = false;
};

} // namespace vantrel
