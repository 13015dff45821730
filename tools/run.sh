#!/usr/bin/env bash
# Builds both programs (release) and runs the main job on this machine: the emulated device service with a
# small catalog of AI services, the DNS filter daemon with its tunnel and split DNS, and the tray agent. The
# computer is linked by a device code that the emulated service approves, and the run shows what is blocked.
# Needs root (a TUN link and split DNS) and re-runs itself with sudo. Unless systemd-resolved runs here,
# everything runs in a network namespace of its own with a dnsmasq stub resolver, so the host's DNS stays
# untouched. Everything started here is stopped and removed on exit, also on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/processes.sh

if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "run.sh needs root for the daemon's TUN link and split DNS: run it as root." >&2
        exit 1
    fi
    # The agent shows on this desktop when there is one, with the user's own X cookie.
    [ -z "${DISPLAY:-}" ] || export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
    exec sudo --preserve-env=DISPLAY,XAUTHORITY -- bash "$PWD/tools/run.sh" "$@"
fi

bash tools/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

daemon=$(realpath "$build/extension/VantrelDesktopAgentDNS")
emulator=$(realpath "$build/tools/device_service_emulator/device_service_emulator")
agent=$(realpath "$build/agent/shell/VantrelDesktopAgent")
blocked_name=chat.quillon.example
ordinary_name=debian.org

work=$(mktemp -d /tmp/vantrel-run.XXXXXX)
chmod 755 "$work"
ns=
pids=()

cleanup() {
    trap - EXIT INT TERM
    # Only the processes started here, by id, newest first: the agent before the daemon, and the daemon
    # before its resolver, so that it takes its own settings down.
    stop_processes "${pids[@]}"
    # Removing the namespace removes the TUN link with it.
    [ -z "$ns" ] || ip netns del "$ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

die() {
    echo "run.sh: $*" >&2
    exit 1
}

# wait_for_line FILE PATTERN SECONDS: the first line of FILE that matches, once it is there.
wait_for_line() {
    local deadline=$((SECONDS + $3))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -m1 -E -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.2
    done
    return 1
}

# "${ns_exec[@]}" runs a command in the run's network; a plain command, not a shell function, so that the pid
# of one started in the background is the program's own.
if [ -d /run/systemd/system ] && systemctl is-active --quiet systemd-resolved; then
    resolver=127.0.0.53
    ns_exec=()
    echo "The daemon uses this machine's systemd-resolved; its split DNS is removed again when it stops."
else
    resolver=127.0.0.1
    ns=vantrel-run-$$
    ip netns add "$ns"
    ns_exec=(ip netns exec "$ns")
    "${ns_exec[@]}" ip link set lo up
    echo "No systemd-resolved here: the run has a network namespace of its own ($ns) with a dnsmasq stub resolver."
fi

# --- the device service ----------------------------------------------------------------------------------------
"${ns_exec[@]}" "$emulator" --approve-device-codes >"$work/emulator.log" 2>&1 &
pids+=($!)
wait_for_line "$work/emulator.log" '^realtime gateway on ' 10 >/dev/null || die "the device service did not start"
origin=$(sed -n 's/^listening on //p' "$work/emulator.log")
gateway=$(sed -n 's/^realtime gateway on //p' "$work/emulator.log")

# --- linking: a device code, approved by the service, redeemed for the device session -------------------------
post() { "${ns_exec[@]}" curl -fsS -X POST -H 'Content-Type: application/json' -d "$2" "$origin$1"; }
device_code=$(post /api/device-auth/authorize '{}' | jq -r .data.device_code)
tokens=$(post /api/device-auth/token \
    "{\"grant_type\":\"urn:ietf:params:oauth:grant-type:device_code\",\"device_code\":\"$device_code\"}")

# The daemon holds the session from its start, as after the agent's hand-off: root-owned, 0600 from the first byte.
mkdir -p "$work"/{state,run,dnsmasq-run}
chmod 755 "$work/state" "$work/run"
mkdir -m 700 "$work/state/Vantrel"
(
    umask 077
    jq --arg expires "$(date -u -d "+$(jq -r .data.expires_in <<<"$tokens") seconds" +%Y-%m-%dT%H:%M:%SZ)" \
        '{revoked: false, tokens: {accessToken: .data.access_token, refreshToken: .data.refresh_token,
          accessExpiresAt: $expires}}' <<<"$tokens" >"$work/state/Vantrel/device-session.json"
)
unset tokens
# The VPN configuration the agent's tunnel manager saves: it connects on demand, so the daemon starts the tunnel.
cat >"$work/state/vpn-configuration.json" <<'EOF'
{"enabled":true,"onDemandEnabled":true,"onDemandRules":["connect"],"localizedDescription":"Vantrel AI Blocker",
 "providerBundleIdentifier":"ai.vantrel.Vantrel-Desktop-Agent.DNS","serverAddress":"198.18.0.1"}
EOF
chmod 600 "$work/state/vpn-configuration.json"

# --- the daemon ------------------------------------------------------------------------------------------------
# Only this root-run script names the agent of the build tree as the daemon's one accepted peer.
daemon_environment=(VANTREL_DAEMON_STATE_DIR="$work/state" VANTREL_DAEMON_RUNTIME_DIR="$work/run"
    VANTREL_WEB_ORIGIN="$origin" VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/
    VANTREL_AGENT_EXECUTABLE="$agent")
if [ -n "$ns" ]; then
    dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
    : >"$work/run/dnsmasq-servers.conf"
    "${ns_exec[@]}" "$dnsmasq" --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --listen-address=127.0.0.1 \
        --bind-interfaces --cache-size=0 --user=root --group=root --servers-file="$work/run/dnsmasq-servers.conf" \
        --pid-file="$work/dnsmasq-run/dnsmasq.pid" >"$work/stub.log" 2>&1 &
    pids+=($!)
    # A private /run: no system bus (so the dnsmasq backend), and the stub's pid file where the daemon looks.
    env -u DBUS_SYSTEM_BUS_ADDRESS "${daemon_environment[@]}" ip netns exec "$ns" unshare --mount --propagation private \
        sh -c 'mount -t tmpfs tmpfs /run && mkdir /run/dnsmasq && mount --bind "$1" /run/dnsmasq && exec "$2"' \
        sh "$work/dnsmasq-run" "$daemon" >"$work/daemon.log" 2>&1 &
else
    env "${daemon_environment[@]}" "$daemon" >"$work/daemon.log" 2>&1 &
fi
pids+=($!)
pull=$(wait_for_line "$work/daemon.log" 'policy pull blocked=[0-9]+ linked=true' 30) \
    || { cat "$work/daemon.log" >&2; die "the daemon did not pull the organization's policies"; }

status() { "${ns_exec[@]}" dig +tries=1 +time=2 @"$resolver" "$1" A 2>/dev/null | sed -n 's/.*status: \([A-Z]*\),.*/\1/p'; }
for _ in $(seq 50); do
    [ "$(status "$blocked_name")" = NXDOMAIN ] && break
    sleep 0.2
done
blocked_status=$(status "$blocked_name")
ordinary_status=$(status "$ordinary_name")
match_domains=$(cat "$work/state/group.ai.vantrel.Vantrel-Desktop-Agent/matchDomains" 2>/dev/null || echo '[]')
catalog=$("${ns_exec[@]}" curl -fsS "$origin/api/ai-vendors")
# A service counts when one of its hosts is a blocked name or lies under one, as the agent's statistic counts.
blocked_services=$(jq --argjson blocked "$match_domains" '
    def covered($h): ($h | ascii_downcase) as $n | any($blocked[]; . as $d | $n == $d or ($n | endswith("." + $d)));
    [.data.vendors[] | select(any(([.mainDomain] + (.hosts // []) + [(.conditionalHosts // {})[][]])[];
        covered(.)))] | length' <<<"$catalog")

echo
echo "Device linked: the daemon holds the session (device code $device_code, approved by the service at $origin)."
blocked_names=${pull#*blocked=}
echo "AI services blocked: $blocked_services of $(jq '.data.vendors | length' <<<"$catalog") (${blocked_names%% *} names)"
echo "$blocked_name: $blocked_status (answered by the tunnel)"
if [ -n "$ns" ]; then
    echo "$ordinary_name: $ordinary_status (not routed to the tunnel: the namespace's stub has no other resolver)"
else
    echo "$ordinary_name: $ordinary_status (not routed to the tunnel)"
fi
[ "$blocked_status" = NXDOMAIN ] || { cat "$work/daemon.log" >&2; die "$blocked_name is not blocked"; }
[ "$ordinary_status" != NXDOMAIN ] || die "$ordinary_name is blocked"

# --- the agent -------------------------------------------------------------------------------------------------
display=${DISPLAY:-}
own_display=
if [ -z "$display" ]; then
    # A display of its own with a small tray host, so that the tray icon exists.
    display=:$((90 + $$ % 100))
    own_display=1
    "${ns_exec[@]}" Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
    "${ns_exec[@]}" env DISPLAY="$display" trayer --edge top --align right --widthtype request --height 24 \
        >"$work/tray.log" 2>&1 &
    pids+=($!)
fi
# The agent and the session bus it starts services on (the keychain) keep every file under the run's folder.
mkdir -p "$work/home" "$work/machine-units"
mkdir -m 700 "$work/xdg-runtime"
bus=unix:path=$work/xdg-runtime/bus
desktop=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg-runtime" DISPLAY="$display"
    XAUTHORITY="${XAUTHORITY:-}" DBUS_SESSION_BUS_ADDRESS="$bus")
"${ns_exec[@]}" "${desktop[@]}" dbus-daemon --session --nofork --address="$bus" >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/xdg-runtime/bus" ] && break; sleep 0.1; done
"${ns_exec[@]}" "${desktop[@]}" QT_QPA_PLATFORM=xcb \
    VANTREL_WEB_ORIGIN="$origin" VANTREL_REALTIME_GATEWAY="$gateway" VANTREL_DAEMON_RUNTIME_DIR="$work/run" \
    VANTREL_DAEMON_EXECUTABLE="$daemon" VANTREL_APP_FOLDER="$(dirname "$agent")" \
    VANTREL_MANAGED_CONFIG="$work/managed.json" VANTREL_MACHINE_USER_UNIT_DIR="$work/machine-units" \
    VANTREL_INSTALL_MARKER="$work/install-in-progress" VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ \
    "$agent" >"$work/agent.log" 2>&1 &
pids+=($!)
sleep 5
kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/agent.log" >&2; die "the agent ended"; }
if [ -n "$own_display" ]; then
    # On its own display the run opens the popover as a user would: a click on the icon at the tray's right end.
    "${ns_exec[@]}" env DISPLAY="$display" xdotool mousemove 1268 12 click 1
    sleep 2
fi
shot=/tmp/vantrel-agent-$(date +%Y%m%d-%H%M%S).png
"${ns_exec[@]}" import -display "$display" -window root "$shot"
echo "The agent runs in the tray of display $display; its screenshot: $shot"

if [ -t 0 ]; then
    echo "Running; press Ctrl-C to stop and remove everything this run started."
    wait
fi
