// Plays the user's service manager on a private session bus, as far as the agent asks it whether the
// graphical session is stopping: the target's "ActiveState" is read from a file on every query, so the test
// can change it while the agent runs. Prints "ready", then "ActiveState <state>" for each query.
//
// Usage: fake_user_systemd <bus address> <state file>
#include "tests/support/print_line.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QFile>

using namespace Qt::StringLiterals;
using vantrel::test::printLine;

namespace {

const auto kUnitPath = u"/org/freedesktop/systemd1/unit/graphical_2dsession_2etarget"_s;

class Manager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")

public slots:
    QDBusObjectPath GetUnit(const QString&) { return QDBusObjectPath(kUnitPath); }
};

class Unit final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Unit")
    Q_PROPERTY(QString ActiveState READ activeState)

public:
    explicit Unit(QString stateFile)
        : m_stateFile(std::move(stateFile))
    { }

    QString activeState() const
    {
        QFile file(m_stateFile);
        const QString state = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        printLine(u"ActiveState "_s + state);
        return state;
    }

private:
    QString m_stateFile;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(arguments[1], u"fake-user-systemd"_s);
    Manager manager;
    Unit unit(arguments[2]);
    if (!bus.isConnected()
        || !bus.registerObject(u"/org/freedesktop/systemd1"_s, &manager, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(kUnitPath, &unit, QDBusConnection::ExportAllProperties)
        || !bus.registerService(u"org.freedesktop.systemd1"_s))
        return 1;
    printLine(u"ready"_s);
    return app.exec();
}

#include "fake_user_systemd.moc"
