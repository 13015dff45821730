#pragma once

#include <QString>

// Every folder and endpoint that a test or a deployment may redirect. Each reads its environment
// variable when set and non-empty, and otherwise answers the built-in default:
//
//   VANTREL_WEB_ORIGIN             device API origin            build setting
//   VANTREL_REALTIME_GATEWAY       realtime WebSocket host      build setting
//   VANTREL_CRASH_REPORT_ENDPOINT  crash-report upload URL      build setting
//   VANTREL_DAEMON_STATE_DIR       daemon state (root-owned)    /var/lib/vantrel
//   VANTREL_DAEMON_RUNTIME_DIR     daemon sockets and locks     /run/vantrel
//   VANTREL_USER_DATA_DIR          agent data of this user      $XDG_DATA_HOME/vantrel
//   VANTREL_USER_CONFIG_DIR        agent settings of this user  $XDG_CONFIG_HOME/vantrel
//   VANTREL_MANAGED_CONFIG         managed configuration file   /etc/vantrel/managed.json
namespace vantrel::paths {

QString webOrigin();
QString realtimeGateway();
QString crashReportEndpoint();

QString daemonStateDir();
QString daemonRuntimeDir();
QString userDataDir();
QString userConfigDir();
QString managedConfigFile();

// The app-group suite folder of the daemon (root-owned, readable by users) and of the agent's user.
QString daemonSuiteDir();
QString userSuiteDir();
// Where "token-refresh.lock" and "provisioning-enroll.lock" live: the daemon's runtime folder.
QString lockDir();

} // namespace vantrel::paths
