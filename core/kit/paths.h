#pragma once

#include <QString>

// Every folder and endpoint that a test or a deployment may redirect. Each reads its environment
// variable when set and non-empty, and otherwise answers the built-in default:
//
//   VANTREL_WEB_ORIGIN             device API origin            build setting
//   VANTREL_REALTIME_GATEWAY       realtime WebSocket host      build setting
//   VANTREL_CRASH_REPORT_ENDPOINT  crash-report upload URL      build setting
//   VANTREL_DAEMON_STATE_DIR       daemon state (root-owned)    /var/lib/vantrel
//   VANTREL_DAEMON_RUNTIME_DIR     daemon sockets               /run/vantrel
//   VANTREL_USER_DATA_DIR          agent data of this user      $XDG_DATA_HOME/vantrel
//   VANTREL_USER_CONFIG_DIR        agent settings of this user  $XDG_CONFIG_HOME/vantrel
//   VANTREL_USER_RUNTIME_DIR       agent sockets and locks      $XDG_RUNTIME_DIR/vantrel
//   VANTREL_MANAGED_CONFIG         managed configuration file   /etc/vantrel/managed.json
//   VANTREL_AGENT_EXECUTABLE       installed agent program      build setting
//   VANTREL_DAEMON_EXECUTABLE      installed daemon program     build setting
//   VANTREL_APP_FOLDER             installed application folder build setting
//   VANTREL_INSTALL_MARKER         marker of a running install  /var/lib/vantrel/install-in-progress
//   VANTREL_USER_AUTOSTART_DIR     login items of this user     $XDG_CONFIG_HOME/autostart
//   VANTREL_USER_UNIT_DIR          user units of this user      $XDG_CONFIG_HOME/systemd/user
//   VANTREL_MACHINE_USER_UNIT_DIR  user units of every user     /usr/lib/systemd/user
//   VANTREL_MACHINE_AUTOSTART_DIR  login items of every user    /etc/xdg/autostart
namespace vantrel::paths {

QString webOrigin();
QString realtimeGateway();
QString crashReportEndpoint();

QString daemonStateDir();
QString daemonRuntimeDir();
QString userDataDir();
QString userConfigDir();
QString userRuntimeDir();
QString managedConfigFile();

// The app-group suite folder of the daemon (private to root) and of the agent's user.
QString daemonSuiteDir();
QString userSuiteDir();
// The daemon's lock files: a folder in its runtime folder that only root can open. The agent's live in
// its user's runtime folder.
QString daemonLockDir();

// The installed programs that each end of the local service accepts as its peer.
QString agentExecutable();
QString daemonExecutable();

// The agent's application folder, and the file an installer keeps while it replaces that folder.
QString appFolder();
QString installMarkerFile();
// Where the agent registers itself to start at login: the autostart entries and the user units of this
// user, and the packaged user units and autostart entries that apply to every user.
QString userAutostartDir();
QString userUnitDir();
QString machineUserUnitDir();
QString machineAutostartDir();

} // namespace vantrel::paths
