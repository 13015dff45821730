#pragma once

#include "tools/device_service_emulator/device_service_emulator.h"
#include "tools/device_service_emulator/realtime_gateway.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <qcorotask.h>

namespace vantrel::soak {

// What /proc tells of a running process.
struct ProcessFigures
{
    qint64 rssKiB = 0;
    int fds = 0;
    int threads = 0;
};

// Which descriptors count: all, or all but the TCP connections that the process's own servers accepted (the
// emulated service's share of a process that hosts it beside the agent; it follows its clients' pools).
enum class FdCount { all, withoutAcceptedConnections };

// None when the process is gone.
std::optional<ProcessFigures> processFigures(qint64 pid, FdCount count = FdCount::all);

// The daemon of this build as it runs on a computer, inside a network namespace that the calling thread
// enters for good: the device service emulated on the namespace's loopback with its realtime gateway,
// dnsmasq as the namespace's stub resolver, and the daemon itself in a mount namespace where /run is
// private. Its folders live in a temporary folder that goes with the sandbox. Needs root.
class DaemonSandbox final
{
public:
    // The catalog's one AI service, answered NXDOMAIN by the tunnel while it is blocked.
    static inline const QString kCatalogHost = QStringLiteral("chat.example");

    explicit DaemonSandbox(QString daemonProgram);
    ~DaemonSandbox();
    DaemonSandbox(const DaemonSandbox&) = delete;
    DaemonSandbox& operator=(const DaemonSandbox&) = delete;

    // Empty once everything runs but the daemon, else what failed.
    QString setUp();

    emulator::DeviceServiceEmulator& service() { return m_service; }
    emulator::RealtimeGateway& gateway() { return m_gateway; }

    // Points this process's agent at the sandbox: its folders, the service, the gateway and the daemon.
    void pointAgentHere() const;

    // Starts the daemon and waits until it says it is ready; false when it did not within `within`.
    QCoro::Task<bool> startDaemon(std::chrono::milliseconds within);
    // Stops the daemon as systemd does, with SIGTERM, and waits for its end.
    QCoro::Task<> stopDaemon();
    qint64 daemonPid() const;
    // Policy pulls the daemons of this sandbox logged so far.
    int policyPulls();
    // The daemon's last lines, for a report.
    QString daemonOutputTail();

    // The status dig reports for `name` through the namespace's resolver ("NOERROR", "NXDOMAIN",
    // "REFUSED"), or "no answer".
    QCoro::Task<QString> resolve(QString name);

    // Adds an address to the namespace's network, or takes it away again: a change of path that the
    // daemon's path monitor reports.
    bool changeNetwork();

private:
    QString path(const QString& relative) const { return m_root.filePath(relative); }
    // Reads what the daemon printed; counts its lines as they complete.
    void collectDaemonOutput();

    QString m_daemonProgram;
    QTemporaryDir m_root;
    emulator::DeviceServiceEmulator m_service;
    emulator::RealtimeGateway m_gateway {m_service.state()};
    QProcess m_dnsmasq;
    QProcess m_daemon;
    QString m_partialLine;
    QStringList m_lastLines;
    int m_readyLines = 0;
    int m_policyPulls = 0;
    bool m_extraAddress = false;
};

} // namespace vantrel::soak
