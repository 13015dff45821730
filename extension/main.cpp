// VantrelDesktopAgentDNS: the DNS-filter daemon. Prepares the process-wide services in a fixed order and
// then leaves the main thread to the event loop; work arrives from the agent over the local service and
// from the tunnel the host starts.
#include "core/device_session_store.h"
#include "core/kit/build_settings.h"
#include "core/kit/paths.h"
#include "core/lock_folder.h"
#include "core/shared_suite.h"
#include "core/tunnel_control_protocol.h"
#include "extension/agent_extension_service.h"
#include "extension/extension_crash_reporting.h"
#include "extension/file_session_storage.h"
#include "extension/link_status_report.h"
#include "extension/packet_tunnel_provider.h"
#include "extension/protection_guard.h"
#include "extension/provider_host.h"
#include "extension/state_folder.h"
#include "extension/tunnel_control_service.h"
#include "platform/authorization/polkit_admin_authority.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/dns_settings/bus_resolved_presence.h"
#include "platform/dns_settings/dnsmasq_split_dns.h"
#include "platform/dns_settings/resolved_split_dns.h"
#include "platform/dns_settings/split_dns_selector.h"
#include "platform/files/atomic_file.h"
#include "platform/logging/journald_log_sink.h"
#include "platform/logging/logger.h"
#include "platform/logging/queued_log_sink.h"
#include "platform/packet_flow/tun_packet_flow.h"
#include "platform/path_monitor/netlink_path_monitor.h"
#include "platform/posix/heap_memory.h"
#include "platform/power/logind_sleep_monitor.h"
#include "platform/process/termination_signals.h"
#include "platform/service_status/systemd_service_status.h"
#include "platform/system_bus/bus_connection.h"
#include "platform/tunnel_network/netlink_tunnel_network_configurator.h"
#include "platform/udp_connection/udp_connection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace vantrel;
using namespace Qt::StringLiterals;

namespace {

const QString kTunnelLinkName = u"vantrel0"_s;
constexpr std::chrono::minutes kLinkStatusRecheck {1};

const Logger& dnsLog()
{
    static const Logger log(u"dns"_s);
    return log;
}

int refuse(const QString& reason)
{
    dnsLog().error(reason);
    std::fprintf(stderr, "VantrelDesktopAgentDNS: %s\n", qPrintable(reason));
    return 1;
}

// A run killed while it replaced one of its files leaves the new file's temporary beside it.
void removeStaleTemporaries()
{
    CrashOptions crashReports;
    configureExtensionCrashReporting(crashReports, false);
    for (const QString& folder :
        {paths::daemonStateDir(), QFileInfo(FileSessionStorage::sessionFileURL()).absolutePath(),
            paths::daemonSuiteDir(), crashReports.recordsDir, paths::daemonRuntimeDir()})
        files::removeStaleTemporaries(folder);
}

std::variant<std::shared_ptr<PacketTunnelProvider>, QString> makeProvider(TunnelNetworkConfigurator* configurator)
{
    auto flow = TunPacketFlow::open(kTunnelLinkName);
    if (!flow)
        return u"cannot open the tunnel link %1"_s.arg(kTunnelLinkName);
    PacketTunnelProvider::Environment environment;
    environment.configurator = configurator;
    environment.linkName = flow->name();
    environment.packetFlow = std::move(flow);
    environment.relayConnector = makeLinuxUDPConnector(build::kDNSRelaySocketMark);
    environment.makePathMonitor = [] { return std::make_unique<NetlinkPathMonitor>(kTunnelLinkName); };
    return std::make_shared<PacketTunnelProvider>(std::move(environment));
}

QCoro::Task<> quitAfterShutDown(ProviderHost* host, QCoreApplication* app)
{
    co_await host->shutDown();
    app->quit();
}

// Read again when the tunnel changes (a configuration saved or removed) and every minute, as a session also
// comes and goes through the agent and through the service.
void reportLinkStatus(ProviderHost* host)
{
    static SystemdServiceStatus status;
    auto* report = new LinkStatusReport(
        [host] { return DeviceSessionStore::currentTokens().has_value() && host->loadConfiguration().has_value(); },
        status, dnsLog());
    report->update();
    QObject::connect(host, &ProviderHost::statusChanged, host, [report] { report->update(); });
    auto* recheck = new QTimer(host);
    QObject::connect(recheck, &QTimer::timeout, host, [report] { report->update(); });
    recheck->start(kLinkStatusRecheck);
}

QCoro::Task<> runDaemon(QCoreApplication* app, int* exitCode)
{
    const std::shared_ptr<BusConnection> systemBus = BusConnection::system();
    auto selector = std::make_unique<SplitDnsSelector>(std::make_unique<BusResolvedPresence>(systemBus),
        std::make_unique<ResolvedSplitDns>(systemBus), std::make_unique<DnsmasqSplitDns>(DnsmasqSplitDns::Options {}));
    SplitDnsSelector* splitDns = selector.get();
    // Lives until the process ends, like everything the entry sets up.
    auto* configurator = new NetlinkTunnelNetworkConfigurator(TunnelRoutingOptions {}, std::move(selector));
    if (const auto error = co_await configurator->removeLeftovers())
        dnsLog().error(u"leftovers of an earlier run not removed: %1"_s.arg(*error));
    auto* host = new ProviderHost(
        VPNConfigurationStore(VPNConfigurationStore::defaultPath()),
        [configurator] { return makeProvider(configurator); }, configurator,
        std::make_unique<LogindSleepMonitor>(systemBus));
    std::function<void()> resolvedAppeared = [host] { host->splitDnsAppeared(); };
    co_await splitDns->start(std::move(resolvedAppeared));

    if (!AgentExtensionService::shared().startListening()) {
        *exitCode = refuse(u"cannot listen for the agent"_s);
        app->quit();
        co_return;
    }
    auto* tunnelControl
        = new TunnelControlService(*host, std::make_shared<PolkitAdminAuthority>(systemBus), ProtectionGuard::system());
    if (!tunnelControl->listen(TunnelControl::socketPath(), installedAgentRequirement())) {
        *exitCode = refuse(u"cannot listen for tunnel control"_s);
        app->quit();
        co_return;
    }

    watchTerminationSignals([host, app] { quitAfterShutDown(host, app); });
    host->start();
    dnsLog().notice(u"daemon ready"_s);
    reportLinkStatus(host);
}

} // namespace

int main(int argc, char** argv)
{
    // The agent's inventory asks the installed program for its build, as the desktop user: answer before any
    // set-up touches the daemon's folders.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", build::kBuildNumber);
        return 0;
    }

    // One heap for every thread: the few worker threads (settings writes, parts of a pass) contend little, and
    // only the main heap gives the top of its memory back when freed memory is returned.
    limitHeapArenas(1);
    // A pass's buffers are reused within the pass; the sync loop returns them to the system after it.
    holdFreedHeapUntilReturned();
    // No thread of the daemon waits for the journal: the packet path and the end of a grant go first.
    setLogSink(std::make_shared<QueuedLogSink>(makeSystemLogSink()));
    // Nothing in the daemon needs GLib's main loop: Qt's own event dispatcher, in every thread, keeps
    // GLib's main-context machinery out of the process.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    removeStaleTemporaries();

    CrashReporter::startShared([](CrashOptions& options) { configureExtensionCrashReporting(options, false); });
    DeviceSessionStore::replaceSessionStorage(
        std::make_shared<FileSessionStorage>(FileSessionStorage::sessionFileURL()));
    // Nothing the daemon keeps is for other users to read, and no other user can hold one of its locks.
    if (!prepareStateFolder())
        return refuse(u"the state folder %1 is not root's own"_s.arg(paths::daemonStateDir()));
    setSharedSuiteFolder(paths::daemonSuiteDir());
    setLockFolder(paths::daemonLockDir());

    // The tunnel needs CAP_NET_ADMIN; without it the daemon has nothing to do.
    if (!TunPacketFlow::open(kTunnelLinkName))
        return refuse(
            u"cannot open the tunnel link %1: CAP_NET_ADMIN and /dev/net/tun are needed"_s.arg(kTunnelLinkName));

    int exitCode = 0;
    QTimer::singleShot(0, &app, [&app, &exitCode] { runDaemon(&app, &exitCode); });
    const int loopCode = app.exec();
    return exitCode != 0 ? exitCode : loopCode;
}
