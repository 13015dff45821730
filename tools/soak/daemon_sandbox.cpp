/*
 * Builds a closed network in which the daemon, dnsmasq and an emulated service run together, and
 * reads process figures from /proc. `setUp` comes first: it moves the calling thread into a new
 * network namespace, so that the sockets and child processes made afterwards belong to it.
 * `startDaemon` and `stopDaemon` can then alternate on one QProcess. Readiness and policy pulls
 * are known only from what the daemon prints, which `collectDaemonOutput` turns into counters that
 * go on across restarts.
 */
#include "tools/soak/daemon_sandbox.h"

#include "core/kit/clock.h"
#include "core/kit/identifiers.h"
#include "core/kit/json.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <QCoroProcess>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel::soak {

namespace {

constexpr qsizetype kTailLines = 40;
const QString kNetworkLink = QStringLiteral("soak0");
const QString kPeerLink = QStringLiteral("soak1");

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(permissions);
}

// Runs a short command to its end; true when it succeeded.
bool run(const QString& program, const QStringList& arguments)
{
    // Blocks the thread for up to 20 s. The child inherits the calling thread's network namespace,
    // so after `unshare` the `ip` commands change the sandbox and not the computer.
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::optional<qint64> statusField(const QByteArray& status, const QByteArray& name)
{
    for (const QByteArray& line : status.split('\n')) {
        // The colon keeps a name from matching a longer one. "VmRSS:   51200 kB" is cut to "51200
        // kB" and gives 51200.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').constFirst().toLongLong();
    }
    return std::nullopt;
}

// The inodes of the TCP connections that the process's own listening sockets accepted, from the kernel's
// socket tables of its network namespace (local port in column 2, state in 4, inode in 10).
QSet<QByteArray> acceptedConnections(qint64 pid)
{
    constexpr QByteArrayView kListening = "0A";
    QList<QList<QByteArray>> sockets;
    for (const char* table : {"tcp", "tcp6"}) {
        QFile file(u"/proc/%1/net/%2"_s.arg(pid).arg(QLatin1StringView(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QList<QByteArray> columns = lines.at(i).simplified().split(' ');
            if (columns.size() > 9)
                sockets.append(std::move(columns));
        }
    }
    // The address column is hexadecimal text: "0100007F:1F90" gives "1F90". Ports are only
    // compared with each other, so they stay text.
    const auto localPort = [](const QList<QByteArray>& columns) { return columns.at(1).split(':').constLast(); };
    // Listeners of both tables are gathered before any connection is looked at, so the order of
    // the rows does not matter.
    QSet<QByteArray> listeningPorts;
    for (const auto& columns : sockets) {
        if (columns.at(3) == kListening)
            listeningPorts.insert(localPort(columns));
    }
    QSet<QByteArray> accepted;
    for (const auto& columns : sockets) {
        // Ports are matched across the whole namespace. `processFigures` narrows this down, as it
        // takes off only the sockets that the process itself holds. The text has the form of a
        // descriptor's link target.
        if (columns.at(3) != kListening && listeningPorts.contains(localPort(columns)))
            accepted.insert("socket:[" + columns.at(9) + ']');
    }
    return accepted;
}

} // namespace

std::optional<ProcessFigures> processFigures(qint64 pid, FdCount count)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    // `daemonPid` gives 0 for a daemon that is not running, which ends here as "none".
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = status.readAll();
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    // Sockets and pipes appear as links to targets that are no files, and QDir lists those only
    // with `System`.
    const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    int counted = int(entries.size());
    if (count == FdCount::withoutAcceptedConnections) {
        const QSet<QByteArray> accepted = acceptedConnections(pid);
        for (const QString& entry : entries) {
            char target[64] = {};
            // `readlink` writes no terminating zero, so the length bounds the text. A descriptor
            // closed since the listing gives -1 and stays counted.
            const ssize_t length
                = ::readlink(QFile::encodeName(fds.filePath(entry)).constData(), target, sizeof target - 1);
            if (length > 0 && accepted.contains(QByteArray(target, length)))
                --counted;
        }
    }
    return ProcessFigures {
        statusField(text, "VmRSS").value_or(0), counted, int(statusField(text, "Threads").value_or(0))};
}

DaemonSandbox::DaemonSandbox(QString daemonProgram)
    : m_daemonProgram(std::move(daemonProgram))
{ }

DaemonSandbox::~DaemonSandbox()
{
    // Runs before the members are destroyed, so both processes have ended while the temporary
    // folder and the emulated service still exist.
    for (QProcess* process : {&m_daemon, &m_dnsmasq}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
}

QString DaemonSandbox::setUp()
{
    // Folders passed to `findExecutable` replace PATH, which often lacks the sbin ones; dig is
    // looked up in PATH itself.
    const QString dnsmasq = QStandardPaths::findExecutable(u"dnsmasq"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    if (dnsmasq.isEmpty() || QStandardPaths::findExecutable(u"dig"_s).isEmpty())
        return u"dnsmasq and dig are needed"_s;
    if (!m_root.isValid())
        return u"no temporary folder"_s;
    for (const char* folder : {"state", "run", "dnsmasq-run", "agent-data", "agent-run", "agent-config"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
    ::chmod(QFile::encodeName(path(u"state"_s)).constData(), 0755);
    ::chmod(QFile::encodeName(path(u"run"_s)).constData(), 0755);

    // Only the calling thread moves, and sockets stay in the namespace they were made in.
    // Everything that listens or starts a process must therefore come after this.
    if (::unshare(CLONE_NEWNET) != 0)
        return u"cannot enter a network namespace: "_s + QString::fromLocal8Bit(std::strerror(errno));
    // Loopback, and a network with a default route that the daemon's path monitor takes for the computer's
    // own: a veth pair with both ends in the namespace, so nothing leaves it.
    if (!run(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s})
        || !run(u"ip"_s, {u"link"_s, u"add"_s, kNetworkLink, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, kPeerLink})
        || !run(u"ip"_s, {u"addr"_s, u"add"_s, u"192.0.2.2/24"_s, u"dev"_s, kNetworkLink})
        || !run(u"ip"_s, {u"link"_s, u"set"_s, kPeerLink, u"up"_s})
        || !run(u"ip"_s, {u"link"_s, u"set"_s, kNetworkLink, u"up"_s})
        || !run(u"ip"_s, {u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, kNetworkLink}))
        return u"cannot set up the namespace's links"_s;

    // Needs loopback up, and must come before `pointAgentHere` and `startDaemon`, which hand out
    // the addresses of the service and the gateway.
    if (m_service.listenOnLoopback() == 0 || m_gateway.listenOnLoopback() == 0)
        return u"the emulated service cannot listen"_s;
    m_service.state().vendors = QJsonArray {QJsonObject {{u"id"_s, u"chat"_s}, {u"name"_s, u"Chat"_s},
        {u"mainDomain"_s, kCatalogHost}, {u"hosts"_s, QJsonArray {kCatalogHost}}, {u"logoUrl"_s, QString()}}};
    m_service.state().deviceAuthorization.interval = 1;

    // The configuration connects always, as the agent leaves it.
    const QJsonObject configuration {{u"enabled"_s, true}, {u"onDemandEnabled"_s, true},
        {u"onDemandRules"_s, QJsonArray {u"connect"_s}}, {u"localizedDescription"_s, u"Vantrel AI Blocker"_s},
        {u"providerBundleIdentifier"_s, QLatin1String(ids::kExtensionBundleIdentifier)},
        {u"serverAddress"_s, u"198.18.0.1"_s}};
    // Written before the processes that read them start. dnsmasq's servers file begins empty and
    // lies in the runtime folder that `startDaemon` gives the daemon.
    if (!writeFile(path(u"state/vpn-configuration.json"_s), json::serialize(configuration),
            QFile::ReadOwner | QFile::WriteOwner)
        || !writeFile(path(u"resolv.conf"_s), "nameserver 127.0.0.1\n",
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)
        || !writeFile(path(u"run/dnsmasq-servers.conf"_s), {}, QFile::ReadOwner | QFile::WriteOwner))
        return u"cannot write the sandbox's files"_s;

    // The namespace's stub resolver answers nothing itself and forwards only what the daemon routes to it.
    m_dnsmasq.setProcessChannelMode(QProcess::MergedChannels);
    // Without a cache each lookup shows the routing of that moment, not a remembered answer. The
    // computer's own dnsmasq configuration, resolv.conf and hosts file are kept out.
    m_dnsmasq.start(dnsmasq,
        {u"--keep-in-foreground"_s, u"--conf-file=/dev/null"_s, u"--no-resolv"_s, u"--no-hosts"_s,
            u"--listen-address=127.0.0.1"_s, u"--bind-interfaces"_s, u"--cache-size=0"_s, u"--user=root"_s,
            u"--group=root"_s, u"--servers-file="_s + path(u"run/dnsmasq-servers.conf"_s),
            u"--pid-file="_s + path(u"dnsmasq-run/dnsmasq.pid"_s)});
    // Started means that the program was launched, not that it answers yet.
    if (!m_dnsmasq.waitForStarted())
        return u"dnsmasq did not start"_s;
    return {};
}

// Call it after `setUp` and before the agent's objects are made. The variables belong to this
// process, so daemons started later inherit them too; `startDaemon` sets the shared ones to the
// same values.
void DaemonSandbox::pointAgentHere() const
{
    qputenv("VANTREL_WEB_ORIGIN", m_service.origin().toUtf8());
    qputenv("VANTREL_REALTIME_GATEWAY", m_gateway.host().toUtf8());
    qputenv("VANTREL_DAEMON_RUNTIME_DIR", path(u"run"_s).toUtf8());
    qputenv("VANTREL_DAEMON_EXECUTABLE", m_daemonProgram.toUtf8());
    qputenv("VANTREL_USER_DATA_DIR", path(u"agent-data"_s).toUtf8());
    qputenv("VANTREL_USER_RUNTIME_DIR", path(u"agent-run"_s).toUtf8());
    qputenv("VANTREL_USER_CONFIG_DIR", path(u"agent-config"_s).toUtf8());
    qputenv("VANTREL_MANAGED_CONFIG", path(u"managed.json"_s).toUtf8());
}

QCoro::Task<bool> DaemonSandbox::startDaemon(std::chrono::milliseconds within)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An address in this variable would lead past the private /run to the computer's own bus.
    environment.remove(u"DBUS_SYSTEM_BUS_ADDRESS"_s);
    environment.insert(u"VANTREL_DAEMON_STATE_DIR"_s, path(u"state"_s));
    environment.insert(u"VANTREL_DAEMON_RUNTIME_DIR"_s, path(u"run"_s));
    environment.insert(u"VANTREL_WEB_ORIGIN"_s, m_service.origin());
    // This program is the agent the daemon accepts as its peer.
    environment.insert(u"VANTREL_AGENT_EXECUTABLE"_s, QCoreApplication::applicationFilePath());
    m_daemon.setProcessEnvironment(environment);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // The same QProcess serves each start, so without this every restart would add one more
    // handler.
    QObject::disconnect(&m_daemon, &QProcess::readyRead, nullptr, nullptr);
    QObject::connect(&m_daemon, &QProcess::readyRead, [this] { collectDaemonOutput(); });
    // No system bus and a private /run, where dnsmasq's pid file is where the daemon looks for it.
    m_daemon.start(u"unshare"_s,
        {u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
            u"mount -t tmpfs tmpfs /run && mkdir /run/dnsmasq && mount --bind \"$1\" /run/dnsmasq && exec \"$2\""_s,
            u"sh"_s, path(u"dnsmasq-run"_s), m_daemonProgram});
    // The counter is never set back, so readiness is a rise above this value: after two earlier
    // starts it is 2, and the third daemon is ready at 3. A process that ends early ends the wait
    // too.
    const int ready = m_readyLines;
    const auto deadline = Clock::system().elapsed() + within;
    while (m_readyLines == ready && m_daemon.state() != QProcess::NotRunning && Clock::system().elapsed() < deadline)
        co_await Clock::system().sleep(100ms);
    co_return m_readyLines > ready;
}

QCoro::Task<> DaemonSandbox::stopDaemon()
{
    if (m_daemon.state() == QProcess::NotRunning)
        co_return;
    m_daemon.terminate();
    const bool ended = co_await qCoro(m_daemon).waitForFinished(30s);
    if (!ended) {
        m_daemon.kill();
        co_await qCoro(m_daemon).waitForFinished(30s);
    }
    // Fetches what was printed up to the end, so that the counters and the tail are complete
    // before another start.
    collectDaemonOutput();
}

// This is the daemon's own pid, as `unshare` and `sh` in `startDaemon` each replace themselves
// with the next program. For the same reason SIGTERM reaches the daemon directly.
qint64 DaemonSandbox::daemonPid() const
{
    return m_daemon.state() == QProcess::Running ? m_daemon.processId() : 0;
}

int DaemonSandbox::policyPulls()
{
    // Output may be waiting that the event loop has not delivered yet; reading it first brings the
    // counter up to date.
    collectDaemonOutput();
    return m_policyPulls;
}

QString DaemonSandbox::daemonOutputTail()
{
    collectDaemonOutput();
    return m_lastLines.join(u'\n');
}

void DaemonSandbox::collectDaemonOutput()
{
    if (m_daemon.isOpen())
        m_partialLine += QString::fromUtf8(m_daemon.readAll());
    // Only whole lines are counted; a marker cut in two by a read waits for its end. With
    // "a\nb\nc", `end` is 3, "a" and "b" are handled and "c" stays.
    const qsizetype end = m_partialLine.lastIndexOf(u'\n');
    if (end < 0)
        return;
    for (const QString& line : m_partialLine.left(end).split(u'\n')) {
        m_readyLines += line.contains(u"daemon ready"_s) ? 1 : 0;
        m_policyPulls += line.contains(u"policy pull "_s) ? 1 : 0;
        m_lastLines.append(line);
    }
    m_partialLine.remove(0, end + 1);
    // Trimmed after counting, so the limit shortens the tail and never the counters.
    if (m_lastLines.size() > kTailLines)
        m_lastLines.remove(0, m_lastLines.size() - kTailLines);
}

QCoro::Task<QString> DaemonSandbox::resolve(QString name)
{
    QProcess dig;
    // The bind mount shows the sandbox's resolv.conf to this one dig alone. The second "sh" fills
    // `$0`, so the file is `$1` and the name `$2`.
    dig.start(u"unshare"_s,
        {u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
            u"mount --bind \"$1\" /etc/resolv.conf && exec dig +tries=1 +time=1 \"$2\""_s, u"sh"_s,
            path(u"resolv.conf"_s), name});
    const bool finished = co_await qCoro(dig).waitForFinished(15s);
    if (!finished)
        dig.kill();
    const QString output = QString::fromUtf8(dig.readAllStandardOutput());
    // "status: NXDOMAIN, id: 7" gives "NXDOMAIN": 8 is the length of "status: ", and the comma
    // ends the value. Output without that header means no reply came.
    const qsizetype at = output.indexOf(u"status: "_s);
    co_return at < 0 ? u"no answer"_s : output.mid(at + 8).section(u',', 0, 0);
}

bool DaemonSandbox::changeNetwork()
{
    // Alternates between adding and deleting, as `ip` refuses to add an address that is already
    // there: the first call adds, the second deletes.
    m_extraAddress = !m_extraAddress;
    return run(u"ip"_s, {u"addr"_s, m_extraAddress ? u"add"_s : u"del"_s, u"192.0.2.3/32"_s, u"dev"_s, kNetworkLink});
}

} // namespace vantrel::soak
