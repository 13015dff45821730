#!/usr/bin/env bash
# Resident memory of the daemon and the agent, beside that of unbound and dnsmasq holding the same names.
# Run as root, in a network namespace of its own (tools/lib/dns-sandbox.sh):
#   daemon idle     a catalog of three blocked names, a while after its first pull
#   daemon 50k      a catalog of 10,000 services with five hosts each (50,000 blocked names), after its pull
#   agent in tray   the computer linked (the daemon holds the session), the agent started by the system on a
#                   virtual display with a tray host, a while after it came up
# Each figure is VmRSS from /proc/<pid>/status once the process has settled; VmHWM (its peak) beside it.
#
#   sudo tools/memory-footprint.sh [build-dir]     (default build/release; needs VantrelDesktopAgentDNS,
#                                                   device_service_emulator and VantrelDesktopAgent)
# Knobs (environment): SETTLE seconds before each reading (10), LARGE_NAMES (50000), SYSTEM_BUS=1 to give the
# daemon a system bus (one of the sandbox's own, with no services on it) as a desktop has.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/dns-sandbox.sh

build=${1:-build/release}
settle=${SETTLE:-10}
large=${LARGE_NAMES:-50000}
agent=$build/agent/shell/VantrelDesktopAgent
for tool in curl jq Xvfb trayer dbus-daemon; do command -v "$tool" >/dev/null || sandbox_die "$tool is not installed"; done
if [ -x "$agent" ]; then
    agent=$(realpath "$agent")
    export SANDBOX_AGENT=$agent
else
    echo "no agent in $build: the agent's reading is left out"
    agent=
fi
export SANDBOX_LINK=1
export SANDBOX_SYSTEM_BUS=${SYSTEM_BUS:-}
sandbox_init

reading() { # label pid
    awk -v label="$1" '/^VmRSS:/ { rss = $2 } /^VmHWM:/ { hwm = $2 }
        END { printf "%-22s rss=%.1fMB peak=%.1fMB\n", label, rss / 1024, hwm / 1024 }' "/proc/$2/status"
}

# --- three names ------------------------------------------------------------------------------------------------
printf '%s\n' chat.example assist.example models.example >"$work/small.txt"
awk '{ split($1, p, "."); print p[1], $1, $1 }' "$work/small.txt" | sandbox_catalog_json >"$work/small.json"
sandbox_start_daemon "$work/small.json"
grep -q 'linked=true' "$work/daemon.log" || { cat "$work/daemon.log" >&2; sandbox_die "the daemon is not linked"; }
sandbox_start_unbound 127.0.0.11 "" "$work/small.txt" ""
sandbox_start_dnsmasq 127.0.0.12 "" "$work/small.txt"
sleep "$settle"
reading "daemon idle (3 names)" "$daemon_pid"
reading "unbound (3 names)" "$unbound_pid"
reading "dnsmasq (3 names)" "$peer_dnsmasq_pid"

# --- the agent, linked, in the tray --------------------------------------------------------------------------
agent_in_tray() {
    # A virtual display at a number the server finds free itself.
    ip netns exec "$ns" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    display=:$(head -n 1 "$work/display")
    ip netns exec "$ns" env DISPLAY="$display" trayer --edge top --align right --widthtype request --height 24 >"$work/tray.log" 2>&1 &
    pids+=($!)
    mkdir -p "$work/home" "$work/units"
    mkdir -m 700 "$work/xdg-runtime"
    bus=unix:path=$work/xdg-runtime/bus
    desktop=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg-runtime" DISPLAY="$display"
        DBUS_SESSION_BUS_ADDRESS="$bus")
    ip netns exec "$ns" "${desktop[@]}" dbus-daemon --session --nofork --address="$bus" >"$work/bus.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -S "$work/xdg-runtime/bus" ] && break; sleep 0.1; done
    ip netns exec "$ns" "${desktop[@]}" QT_QPA_PLATFORM=xcb VANTREL_WEB_ORIGIN=http://127.0.0.1:18080 \
        VANTREL_REALTIME_GATEWAY="$(sed -n 's/^realtime gateway on //p' "$work/emulator.log")" \
        VANTREL_DAEMON_RUNTIME_DIR="$work/run" VANTREL_DAEMON_EXECUTABLE="$daemon" \
        VANTREL_APP_FOLDER="$(dirname "$agent")" VANTREL_MANAGED_CONFIG="$work/managed.json" \
        VANTREL_MACHINE_USER_UNIT_DIR="$work/units" VANTREL_INSTALL_MARKER="$work/install-in-progress" \
        VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ "$agent" --launched-by-system >"$work/agent.log" 2>&1 &
    agent_pid=$!
    pids+=("$agent_pid")
    sleep $((settle + 10))
    kill -0 "$agent_pid" 2>/dev/null || { cat "$work/agent.log" >&2; sandbox_die "the agent ended"; }
    reading "agent linked, in tray" "$agent_pid"
}
[ -z "$agent" ] || agent_in_tray

# --- 50,000 names -------------------------------------------------------------------------------------------------
awk -v n="$large" 'BEGIN {
    for (v = 0; v < n / 5; v++) {
        d = sprintf("svc%d-%x.example", v, v * 2654435761 % 4294967296);
        printf "s%d %s %s", v, d, d;
        for (h = 1; h < 5; h++) printf " api%d.%s", h, d;
        printf "\n" } }' >"$work/large-catalog.txt"
sandbox_catalog_json <"$work/large-catalog.txt" >"$work/large.json"
cut -d' ' -f3- "$work/large-catalog.txt" | tr ' ' '\n' >"$work/large.txt"
kill "$unbound_pid" "$peer_dnsmasq_pid" 2>/dev/null || true
wait "$unbound_pid" "$peer_dnsmasq_pid" 2>/dev/null || true
sandbox_stop_daemon
sandbox_start_daemon "$work/large.json"
grep -q "policy pull blocked=$large " "$work/daemon.log" \
    || { grep 'policy pull' "$work/daemon.log" >&2; sandbox_die "the daemon did not block $large names"; }
sandbox_start_unbound 127.0.0.11 "" "$work/large.txt" ""
sandbox_start_dnsmasq 127.0.0.12 "" "$work/large.txt"
sleep "$settle"
reading "daemon ($large names)" "$daemon_pid"
reading "unbound ($large names)" "$unbound_pid"
reading "dnsmasq ($large names)" "$peer_dnsmasq_pid"
