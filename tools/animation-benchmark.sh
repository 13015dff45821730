#!/usr/bin/env bash
# What the agent's animations cost: the agent runs on a virtual display (xvfb-run) with a small tray host and
# no daemon, so it stays unlinked. It is measured for a while in each of these states:
#   onboarding          launched by the user: the onboarding window with its illustrations
#   onboarding-unmapped the same window taken off the screen (as when minimised), which should cost nothing
#   popover             launched by the system (no window), then a click on the tray icon opens the popover
# For each it prints the agent's CPU seconds (user + system, from /proc) and the frames it drew (flushes of a
# top-level window, from Qt's painting log), pinned to one core. The painting log writes some thirty lines a
# frame, which costs more than a tenth of the frame: the CPU time comes from a run without it, the frames from a
# second run with it.
#
#   tools/animation-benchmark.sh [build-dir]      (default build/release; needs VantrelDesktopAgent)
# Knobs (environment): SECONDS_PER_STATE (20), AGENT_CPU (the core the agent is pinned to, 1).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/processes.sh

build=${1:-build/release}
seconds=${SECONDS_PER_STATE:-20}
agent_cpu=${AGENT_CPU:-1}
agent=$build/agent/shell/VantrelDesktopAgent

die() { echo "animation-benchmark: $*" >&2; exit 1; }
[ -x "$agent" ] || die "build the agent into $build first"
for tool in xvfb-run trayer xdotool dbus-daemon taskset; do command -v "$tool" >/dev/null || die "$tool is not installed"; done

if [ -z "${ANIMATION_BENCHMARK_DISPLAY:-}" ]; then
    # Again inside a virtual display of its own, with a free number.
    exec env ANIMATION_BENCHMARK_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@"
fi

agent=$(realpath "$agent")
work=$(mktemp -d /tmp/animation-benchmark.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
    trap - EXIT INT TERM
    # Only the processes started here.
    stop_processes "${pids[@]}"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

trayer --edge top --align right --widthtype request --height 24 >"$work/tray.log" 2>&1 &
pids+=($!)
mkdir -p "$work/home" "$work/run" "$work/units"
mkdir -m 700 "$work/xdg-runtime"
bus=unix:path=$work/xdg-runtime/bus
desktop=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg-runtime" DISPLAY="$DISPLAY"
    XAUTHORITY="${XAUTHORITY:-}" DBUS_SESSION_BUS_ADDRESS="$bus")
"${desktop[@]}" dbus-daemon --session --nofork --address="$bus" >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/xdg-runtime/bus" ] && break; sleep 0.1; done

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
frames() { grep -c 'Painting and flushing dirty' "$1" 2>/dev/null || true; }

agent_pid=
start_agent() { # log painting-log(true/false) arguments...
    local log=$1 painting=$2
    shift 2
    # No daemon answers: the agent stays unlinked. Qt's painting log names every frame it flushes.
    "${desktop[@]}" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="qt.widgets.painting.info=$painting" \
        VANTREL_WEB_ORIGIN=http://127.0.0.1:9 VANTREL_DAEMON_RUNTIME_DIR="$work/run" \
        VANTREL_DAEMON_EXECUTABLE=/nonexistent VANTREL_APP_FOLDER="$(dirname "$agent")" \
        VANTREL_MANAGED_CONFIG="$work/managed.json" VANTREL_MACHINE_USER_UNIT_DIR="$work/units" \
        VANTREL_INSTALL_MARKER="$work/install-in-progress" VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ \
        taskset -c "$agent_cpu" "$agent" "$@" >"$log" 2>&1 &
    agent_pid=$!
    pids+=("$agent_pid")
    sleep 5 # start-up and the first frames are not what is measured
    kill -0 "$agent_pid" 2>/dev/null || { cat "$log" >&2; die "the agent ended"; }
}
stop_agent() {
    kill "$agent_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
}
cpu_seconds=
measure_cpu() {
    local before
    before=$(cpu_ticks "$agent_pid")
    sleep "$seconds"
    cpu_seconds=$(awk -v t=$(($(cpu_ticks "$agent_pid") - before)) -v hz="$ticks" 'BEGIN { printf "%.2f", t / hz }')
}
report() { # label log
    local before
    before=$(frames "$2")
    sleep "$seconds"
    awk -v label="$1" -v c="$cpu_seconds" -v s="$seconds" -v f=$(($(frames "$2") - before)) 'BEGIN {
        printf "%-20s cpu_s=%.2f (%.1f%% of one core) frames=%d (%.1f/s) over %ds\n",
            label, c, 100 * c / s, f, f / s, s }'
}

echo "agent pinned to cpu $agent_cpu; ${seconds}s per state; load average $(cut -d' ' -f1-3 /proc/loadavg)"

onboarding() { # log painting-log then: the window's id
    start_agent "$1" "$2"
    window=$(xdotool search --sync --onlyvisible --pid "$agent_pid" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || die "the onboarding window did not appear"
}
popover() { # log painting-log
    start_agent "$1" "$2" --launched-by-system
    # The tray host sits at the top right; its newest icon is at its right end.
    xdotool mousemove 1268 12 click 1
    sleep 2
    xdotool search --onlyvisible --pid "$agent_pid" >/dev/null 2>&1 || die "the popover did not open"
}

onboarding "$work/onboarding-quiet.log" false
measure_cpu
shown_cpu=$cpu_seconds
xdotool windowunmap "$window"
sleep 1
measure_cpu
unmapped_cpu=$cpu_seconds
stop_agent
onboarding "$work/onboarding.log" true
cpu_seconds=$shown_cpu
report onboarding "$work/onboarding.log"
xdotool windowunmap "$window"
sleep 1
cpu_seconds=$unmapped_cpu
report onboarding-unmapped "$work/onboarding.log"
stop_agent

popover "$work/popover-quiet.log" false
measure_cpu
stop_agent
popover "$work/popover.log" true
report popover "$work/popover.log"
stop_agent
