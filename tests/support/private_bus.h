#pragma once

#include "tests/support/run_task.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace vantrel::test {

// A session bus of the test's own: dbus-daemon with the stock session configuration, listening on a socket
// in a folder of its own. `address()` is empty when dbus-daemon is not installed or did not start.
class PrivateBus final
{
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_folder.isValid())
            return;
        m_bus.start(daemon,
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                QStringLiteral("--address=unix:path=") + m_folder.filePath(QStringLiteral("bus"))});
        if (!m_bus.waitForStarted() || !spinUntil([&] { return m_bus.canReadLine(); }))
            return;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const QString& name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_bus.kill();
        m_bus.waitForFinished();
    }

    const QString& address() const { return m_address; }

    // A connection of its own to the bus under `name`; it ends with the bus.
    QDBusConnection connect(const QString& name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_bus;
    QString m_address;
    QStringList m_connections;
};

} // namespace vantrel::test
