#!/usr/bin/env bash
# Side-by-side DNS benchmark, run as root: the daemon answering through its TUN link, unbound (one thread,
# always_nxdomain local zones) and dnsmasq (address=/…/ rules, no upstream), each driven by dnsperf with the
# same file of unique names under the blocked domains at the same concurrency.
#
#   sudo tools/dns-benchmark.sh [build-dir]        (default build/release, as tools/run.sh builds it;
#                                                   needs VantrelDesktopAgentDNS and device_service_emulator)
#
# One network namespace of the script's own, linked to nothing: the three servers listen there, and dnsperf
# sits where the machine's resolver does, so the daemon's queries and replies cross its TUN link and the
# peers' cross loopback. Each server is pinned to one core and dnsperf to others, so a server's figures are
# per core. A second namespace would only add a forwarding hop that no query on a real machine takes.
# Knobs (environment): DURATION seconds per server (10), CLIENTS (16), OUTSTANDING queries (200), NAMES (100000),
# SERVER_CPU (1), CLIENT_CPUS (all others, at most 4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
duration=${DURATION:-10}
clients=${CLIENTS:-16}
outstanding=${OUTSTANDING:-200}
names=${NAMES:-100000}
cores=$(nproc)
server_cpu=${SERVER_CPU:-1}
if [ -z "${CLIENT_CPUS:-}" ]; then
    CLIENT_CPUS=$(seq 0 $((cores - 1)) | grep -vx "$server_cpu" | head -n 4 | paste -sd, -)
fi
client_threads=$(tr ',' '\n' <<<"$CLIENT_CPUS" | wc -l)

daemon=$build/extension/VantrelDesktopAgentDNS
emulator=$build/tools/device_service_emulator/device_service_emulator
blocked=(chat.example assist.example models.example)

die() { echo "dns-benchmark: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces and a TUN link)"
[ "$cores" -ge 2 ] || die "needs at least two cores: one for the server, one for the client"
for tool in dnsperf unbound dig ip taskset; do command -v "$tool" >/dev/null || die "$tool is not installed"; done
dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
[ -x "$dnsmasq" ] || die "dnsmasq is not installed"
[ -x "$daemon" ] && [ -x "$emulator" ] || die "build the daemon and the emulator into $build first"
daemon=$(realpath "$daemon")
emulator=$(realpath "$emulator")

ns=vbench-$$
work=$(mktemp -d /tmp/dns-benchmark.XXXXXX)
pids=()

cleanup() {
    trap - EXIT INT TERM
    # Only the processes started here, by id; the daemon first, so it takes its settings down itself.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    # Removing the namespace removes the TUN link with it.
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_ns() { ip netns exec "$ns" "$@"; }

# --- the namespace --------------------------------------------------------------------------------------------
ip netns add "$ns"
in_ns ip link set lo up

# --- the names ------------------------------------------------------------------------------------------------
awk -v n="$names" -v domains="${blocked[*]}" 'BEGIN {
    split(domains, d, " ");
    for (i = 0; i < n; i++) printf "q%d-%x.%s A\n", i, i * 2654435761 % 4294967296, d[i % 3 + 1];
}' >"$work/queries.txt"

# --- the daemon, as in its end-to-end test: emulated service, stub resolver, private /run ---------------------
mkdir -p "$work"/{state,run,dnsmasq-run}
chmod 755 "$work/state" "$work/run"
vendors=$(for d in "${blocked[@]}"; do
    printf '{"id":"%s","name":"%s","mainDomain":"%s","hosts":["%s"],"logoUrl":""},' "${d%%.*}" "${d%%.*}" "$d" "$d"
done)
echo "{\"vendors\":[${vendors%,}]}" >"$work/service.json"
cat >"$work/state/vpn-configuration.json" <<'EOF'
{"enabled":true,"onDemandEnabled":true,"onDemandRules":["connect"],"localizedDescription":"Vantrel AI Blocker",
 "providerBundleIdentifier":"ai.vantrel.Vantrel-Desktop-Agent.DNS","serverAddress":"198.18.0.1"}
EOF
chmod 600 "$work/state/vpn-configuration.json"
: >"$work/run/dnsmasq-servers.conf"

ip netns exec "$ns" "$emulator" 18080 "$work/service.json" >"$work/emulator.log" 2>&1 &
pids+=($!)
ip netns exec "$ns" "$dnsmasq" --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --listen-address=127.0.0.1 \
    --bind-interfaces --cache-size=0 --user=root --group=root --servers-file="$work/run/dnsmasq-servers.conf" \
    --pid-file="$work/dnsmasq-run/dnsmasq.pid" >"$work/stub.log" 2>&1 &
pids+=($!)

VANTREL_DAEMON_STATE_DIR=$work/state VANTREL_DAEMON_RUNTIME_DIR=$work/run VANTREL_WEB_ORIGIN=http://127.0.0.1:18080 \
    VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ VANTREL_AGENT_EXECUTABLE=/nonexistent \
    env -u DBUS_SYSTEM_BUS_ADDRESS ip netns exec "$ns" taskset -c "$server_cpu" unshare --mount --propagation private sh -c \
    'mount -t tmpfs tmpfs /run && mkdir /run/dnsmasq && mount --bind "$1" /run/dnsmasq && exec "$2"' \
    sh "$work/dnsmasq-run" "$daemon" >"$work/daemon.log" 2>&1 &
daemon_pid=$!
pids+=("$daemon_pid")

# --- the peers ------------------------------------------------------------------------------------------------
{
    cat <<EOF
server:
    interface: 127.0.0.11
    port: 53
    num-threads: 1
    do-daemonize: no
    username: ""
    chroot: ""
    directory: "$work"
    pidfile: ""
    use-syslog: no
    logfile: ""
    verbosity: 0
    do-ip6: no
    access-control: 127.0.0.0/8 allow
EOF
    for d in "${blocked[@]}"; do echo "    local-zone: \"$d.\" always_nxdomain"; done
    printf 'remote-control:\n    control-enable: no\n'
} >"$work/unbound.conf"
ip netns exec "$ns" taskset -c "$server_cpu" unbound -d -c "$work/unbound.conf" >"$work/unbound.log" 2>&1 &
unbound_pid=$!
pids+=("$unbound_pid")

dnsmasq_rules=()
for d in "${blocked[@]}"; do dnsmasq_rules+=("--address=/$d/"); done
ip netns exec "$ns" taskset -c "$server_cpu" "$dnsmasq" --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --listen-address=127.0.0.12 --bind-interfaces --user=root --group=root --pid-file="$work/peer-dnsmasq.pid" \
    "${dnsmasq_rules[@]}" >"$work/dnsmasq.log" 2>&1 &
dnsmasq_pid=$!
pids+=("$dnsmasq_pid")

# --- every server really answers NXDOMAIN ------------------------------------------------------------------------
status() { # server name
    in_ns dig +tries=1 +time=1 @"$1" "$2" A 2>/dev/null | sed -n 's/.*status: \([A-Z]*\),.*/\1/p'
}
wait_for_status() { # server name status seconds
    local deadline=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(status "$1" "$2")" = "$3" ] && return 0
        sleep 0.5
    done
    return 1
}
probe=$(sed -n '7p' "$work/queries.txt" | cut -d' ' -f1)
wait_for_status 198.18.0.1 "$probe" NXDOMAIN 30 || { cat "$work/daemon.log" >&2; die "the daemon does not answer"; }
for _ in $(seq 30); do
    grep -q "policy pull blocked=${#blocked[@]} " "$work/daemon.log" && break
    sleep 1
done
# Through the split DNS too: the blocked names are routed to the tunnel, others are not.
split=$(in_ns dig +tries=1 +time=2 @127.0.0.1 "$probe" A | sed -n 's/.*status: \([A-Z]*\),.*/\1/p')
[ "$split" = NXDOMAIN ] || { cat "$work/daemon.log" >&2; die "the split DNS does not route $probe to the tunnel"; }
wait_for_status 127.0.0.11 "$probe" NXDOMAIN 10 || { cat "$work/unbound.log" >&2; die "unbound does not answer"; }
wait_for_status 127.0.0.12 "$probe" NXDOMAIN 10 || { cat "$work/dnsmasq.log" >&2; die "dnsmasq does not answer"; }
echo "checked: daemon (tunnel and split DNS), unbound and dnsmasq answer $probe with NXDOMAIN"

# --- measurement --------------------------------------------------------------------------------------------------
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

sleep 1
daemon_idle_rss=$(rss_kib "$daemon_pid")

declare -A qps lost cpu completed peak_rss
run() { # label pid address
    local label=$1 pid=$2 address=$3
    # A short warm-up, so that no server is measured cold.
    in_ns taskset -c "$CLIENT_CPUS" dnsperf -s "$address" -d "$work/queries.txt" -c "$clients" \
        -T "$client_threads" -q "$outstanding" -t 1 -l 2 >/dev/null 2>&1 || true
    local before after peak=0 sampler
    before=$(cpu_ticks "$pid")
    (
        max=0
        while kill -0 "$pid" 2>/dev/null; do
            r=$(rss_kib "$pid") && [ "$r" -gt "$max" ] && max=$r && echo "$max" >"$work/$label.rss"
            sleep 0.2
        done
    ) &
    sampler=$!
    in_ns taskset -c "$CLIENT_CPUS" dnsperf -s "$address" -d "$work/queries.txt" -c "$clients" \
        -T "$client_threads" -q "$outstanding" -t 1 -l "$duration" >"$work/$label.dnsperf" 2>&1
    after=$(cpu_ticks "$pid")
    kill "$sampler" 2>/dev/null || true
    wait "$sampler" 2>/dev/null || true
    peak=$(cat "$work/$label.rss" 2>/dev/null || echo 0)

    local out=$work/$label.dnsperf
    completed[$label]=$(awk '/Queries completed:/ { print $3 }' "$out")
    local sent; sent=$(awk '/Queries sent:/ { print $3 }' "$out")
    lost[$label]=$(awk '/Queries lost:/ { print $3 }' "$out")
    qps[$label]=$(awk '/Queries per second:/ { print $4 }' "$out")
    local avg max
    avg=$(awk '/Average Latency/ { print $4 * 1000 }' "$out")
    max=$(awk '/Average Latency/ { gsub(/\)/, "", $8); print $8 * 1000 }' "$out")
    cpu[$label]=$(awk -v t=$((after - before)) -v hz="$ticks" 'BEGIN { printf "%.2f", t / hz }')
    peak_rss[$label]=$peak
    local per_cpu
    per_cpu=$(awk -v q="${completed[$label]}" -v c="${cpu[$label]}" 'BEGIN { printf "%.0f", (c > 0 ? q / c : 0) }')
    printf '%-8s qps=%-10s lost=%s/%s avg_ms=%.3f max_ms=%.3f cpu_s=%s queries_per_cpu_s=%s\n' \
        "$label" "${qps[$label]}" "${lost[$label]}" "$sent" "$avg" "$max" "${cpu[$label]}" "$per_cpu"
}

echo "dnsperf: $names unique names under ${blocked[*]}, $clients clients, $client_threads threads on cpus" \
    "$CLIENT_CPUS, $outstanding outstanding, ${duration}s per server; each server on cpu $server_cpu"
run daemon "$daemon_pid" 198.18.0.1
run unbound "$unbound_pid" 127.0.0.11
run dnsmasq "$dnsmasq_pid" 127.0.0.12

sleep 1
daemon_after_rss=$(rss_kib "$daemon_pid")
echo "daemon memory: idle=${daemon_idle_rss}KiB under_load_peak=${peak_rss[daemon]}KiB after_load=${daemon_after_rss}KiB"
awk -v c="${cpu[daemon]}" -v q="${completed[daemon]}" \
    'BEGIN { printf "daemon cpu per 100k queries: %.3fs\n", (q > 0 ? c * 100000 / q : 0) }'
# Per-core throughput: queries answered per second of the server's own CPU time.
awk -v dq="${completed[daemon]}" -v dc="${cpu[daemon]}" -v uq="${completed[unbound]}" -v uc="${cpu[unbound]}" \
    -v mq="${completed[dnsmasq]}" -v mc="${cpu[dnsmasq]}" 'BEGIN {
        d = dc > 0 ? dq / dc : 0; u = uc > 0 ? uq / uc : 0; m = mc > 0 ? mq / mc : 0;
        printf "ratio daemon/unbound=%.2f daemon/dnsmasq=%.2f\n", (u > 0 ? d / u : 0), (m > 0 ? d / m : 0) }'
