#!/usr/bin/env bash
# Side-by-side DNS benchmark, run as root: the daemon answering through its TUN link, unbound (one thread,
# always_nxdomain local zones) and dnsmasq (address=/…/ rules, no upstream), each driven by dnsperf with the
# same file of unique names under the blocked domains, over IPv4 and IPv6.
#
#   sudo tools/dns-benchmark.sh [build-dir]        (default build/release, as tools/run.sh builds it;
#                                                   needs VantrelDesktopAgentDNS and device_service_emulator)
#
# One network namespace of the script's own, linked to nothing (tools/lib/dns-sandbox.sh): the three servers
# listen there, and dnsperf sits where the machine's resolver does, so the daemon's queries and replies cross its
# TUN link and the peers' cross loopback. Each server is pinned to one core and dnsperf to others.
#
# Fair by construction:
# - every server gets the same queue: the TUN link holds 4096 packets, so unbound's receive buffer is sized to
#   hold as many queries (so-rcvbuf); dnsmasq has no such option and takes the namespace's default, raised to
#   the same size where the kernel lets a namespace do that (the output says when it does not);
# - a sweep of loads (outstanding queries) from 1 to 2000, the servers in alternating order at each step;
# - the headline per server and family is the highest rate at which it lost < 0.1 % of the queries, beside
#   the rate and average latency at 20 queries in flight (low load).
# Knobs (environment): DURATION seconds per step (5), LOADS ("1 2 5 10 20 50 100 200 500 1000 2000"),
# CLIENTS (16), NAMES (100000), SERVER_CPU (1), CLIENT_CPUS (all others, at most 4), FAMILIES ("4 6").
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/dns-sandbox.sh

build=${1:-build/release}
duration=${DURATION:-5}
loads=${LOADS:-"1 2 5 10 20 50 100 200 500 1000 2000"}
clients=${CLIENTS:-16}
names=${NAMES:-100000}
families=${FAMILIES:-"4 6"}
low_load=20
loss_limit=0.1 # percent
queue_length=4096 # the daemon's TUN queue
cores=$(nproc)
SERVER_CPU=${SERVER_CPU:-1}
if [ -z "${CLIENT_CPUS:-}" ]; then
    CLIENT_CPUS=$(seq 0 $((cores - 1)) | grep -vx "$SERVER_CPU" | head -n 4 | paste -sd, -)
fi
client_threads=$(tr ',' '\n' <<<"$CLIENT_CPUS" | wc -l)
blocked=(chat.example assist.example models.example)

[ "$cores" -ge 2 ] || sandbox_die "needs at least two cores: one for the server, one for the client"
for tool in dnsperf python3; do command -v "$tool" >/dev/null || sandbox_die "$tool is not installed"; done
sandbox_init

# --- the names ------------------------------------------------------------------------------------------------
printf '%s\n' "${blocked[@]}" >"$work/blocked.txt"
awk -v n="$names" -v domains="${blocked[*]}" 'BEGIN {
    split(domains, d, " ");
    for (i = 0; i < n; i++) printf "q%d-%x.%s A\n", i, i * 2654435761 % 4294967296, d[i % 3 + 1];
}' >"$work/queries.txt"
probe=$(sed -n '7p' "$work/queries.txt" | cut -d' ' -f1)

# --- equal queues -----------------------------------------------------------------------------------------------
# What one query costs a socket's receive buffer, measured here: the buffer a socket needs to hold as many
# queries as the TUN queue holds packets.
read -r default_rcvbuf default_queries rcvbuf < <(in_ns python3 - "$queue_length" "$probe" <<'EOF'
import socket, sys
queue, name = int(sys.argv[1]), sys.argv[2]
query = b"\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00" + b"".join(
    bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\x00\x00\x01\x00\x01"
def held(rcvbuf=None):
    r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if rcvbuf:
        r.setsockopt(socket.SOL_SOCKET, 33, rcvbuf)  # SO_RCVBUFFORCE, as unbound sets it
    r.bind(("127.0.0.1", 0))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for _ in range(2 * queue + 1000):
        s.sendto(query, r.getsockname())
    r.setblocking(False)
    count = 0
    try:
        while True:
            r.recv(512)
            count += 1
    except BlockingIOError:
        pass
    return r.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF), count
size, count = held()
# The kernel doubles what is asked for; ask for half of what holds the queue.
asked = (size * queue // count + 1) // 2
print(size, count, asked)
EOF
)
echo "queue: the TUN link holds $queue_length packets; a default socket buffer ($default_rcvbuf bytes) holds" \
    "$default_queries queries; unbound gets so-rcvbuf $rcvbuf (holds about $queue_length)"
in_ns sysctl -qw net.core.rmem_default=$((2 * rcvbuf)) 2>/dev/null || true
if [ "$(in_ns sysctl -n net.core.rmem_default)" -eq $((2 * rcvbuf)) ]; then
    echo "queue: dnsmasq takes the namespace's raised receive buffer default ($((2 * rcvbuf)) bytes)"
else
    echo "queue: dnsmasq keeps the default receive buffer ($default_rcvbuf bytes, about $default_queries queries):" \
        "this kernel does not let a network namespace raise net.core.rmem_default, and dnsmasq has no option for it"
fi

# --- the servers --------------------------------------------------------------------------------------------
in_ns ip -6 addr add fd00:5eed::11/128 dev lo nodad
in_ns ip -6 addr add fd00:5eed::12/128 dev lo nodad
for d in "${blocked[@]}"; do echo "${d%%.*} $d $d"; done | sandbox_catalog_json >"$work/service.json"
sandbox_start_daemon "$work/service.json"
sandbox_start_unbound 127.0.0.11 fd00:5eed::11 "$work/blocked.txt" "$rcvbuf"
sandbox_start_dnsmasq 127.0.0.12 fd00:5eed::12 "$work/blocked.txt"

declare -A address pid
address[daemon4]=198.18.0.1
address[daemon6]=fd56:616e:7472:656c::1
address[unbound4]=127.0.0.11
address[unbound6]=fd00:5eed::11
address[dnsmasq4]=127.0.0.12
address[dnsmasq6]=fd00:5eed::12
pid[daemon]=$daemon_pid
pid[unbound]=$unbound_pid
pid[dnsmasq]=$peer_dnsmasq_pid
servers=(daemon unbound dnsmasq)

for family in $families; do
    for server in "${servers[@]}"; do
        sandbox_wait_for_status "${address[$server$family]}" "$probe" NXDOMAIN 30 \
            || { cat "$work/$server.log" "$work/daemon.log" >&2 2>/dev/null; sandbox_die "$server does not answer over IPv$family"; }
    done
done
# Through the split DNS too: the blocked names are routed to the tunnel.
[ "$(sandbox_status 127.0.0.1 "$probe")" = NXDOMAIN ] || sandbox_die "the split DNS does not route $probe to the tunnel"
echo "checked: daemon (tunnel, IPv4 and IPv6, and split DNS), unbound and dnsmasq answer $probe with NXDOMAIN"
rb() { in_ns ss -ulmnH src "$1" | sed -n 's/.*skmem:(r[0-9]*,rb\([0-9]*\),.*/\1/p' | head -n 1; }
echo "queue: receive buffers as set: unbound $(rb 127.0.0.11) bytes, dnsmasq $(rb 127.0.0.12) bytes"

# --- measurement --------------------------------------------------------------------------------------------------
# Nanoseconds on a CPU, all threads of the process together.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }

# One dnsperf run at one load; prints "qps lost_percent avg_ms cpu_us_per_query client_cpu_percent", the last
# being how busy dnsperf kept its cores: near 100 the client, not the server, sets the rate.
run() { # server family outstanding
    local server=$1 family=$2 outstanding=$3
    local c=$((clients < outstanding ? clients : outstanding))
    local t=$((client_threads < c ? client_threads : c))
    local out=$work/$server$family-$outstanding.dnsperf before after client TIMEFORMAT='%R %U %S'
    before=$(cpu_ns "${pid[$server]}")
    client=$({ time in_ns taskset -c "$CLIENT_CPUS" dnsperf -s "${address[$server$family]}" -d "$work/queries.txt" \
        -c "$c" -T "$t" -q "$outstanding" -t 1 -l "$duration" >"$out" 2>&1 || true; } 2>&1)
    after=$(cpu_ns "${pid[$server]}")
    awk -v cpu=$((after - before)) -v client="$client" -v cores="$client_threads" '
        /Queries sent:/ { sent = $3 } /Queries completed:/ { done = $3 } /Queries lost:/ { lost = $3 }
        /Queries per second:/ { qps = $4 } /Average Latency/ { avg = $4 * 1000 }
        END { split(client, c, " ");
            printf "%.0f %.3f %.3f %.2f %.0f\n", qps, (sent > 0 ? 100 * lost / sent : 100), avg,
            (done > 0 ? cpu / 1000 / done : 0), (c[1] > 0 ? 100 * (c[2] + c[3]) / c[1] / cores : 0) }' "$out"
}

echo "dnsperf: $names unique names under ${blocked[*]}, up to $clients clients, $client_threads threads on cpus" \
    "$CLIENT_CPUS, ${duration}s per step; each server on cpu $SERVER_CPU; load average $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A best best_latency low low_latency low_cpu low_client_cpu
step=0
for family in $families; do
    for server in "${servers[@]}"; do
        # A short warm-up, so that no server is measured cold.
        DURATION=1 run "$server" "$family" 200 >/dev/null
        best[$server$family]=0
    done
    for outstanding in $loads; do
        # Alternating order: each server goes first, second and last in turn.
        order=("${servers[@]:step % 3}" "${servers[@]:0:step % 3}")
        step=$((step + 1))
        for server in "${order[@]}"; do
            read -r qps loss latency cpu client_cpu < <(run "$server" "$family" "$outstanding")
            printf 'IPv%s %-8s outstanding=%-5s qps=%-8s lost=%s%% avg_ms=%s cpu_us_per_query=%s client_cpu=%s%%\n' \
                "$family" "$server" "$outstanding" "$qps" "$loss" "$latency" "$cpu" "$client_cpu"
            if awk -v l="$loss" -v limit="$loss_limit" -v q="$qps" -v b="${best[$server$family]}" \
                'BEGIN { exit !(l < limit && q > b) }'; then
                best[$server$family]=$qps
                best_latency[$server$family]=$latency
            fi
            if [ "$outstanding" -eq "$low_load" ]; then
                low[$server$family]=$qps
                low_latency[$server$family]=$latency
                low_cpu[$server$family]=$cpu
                low_client_cpu[$server$family]=$client_cpu
            fi
        done
    done
done

echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
for family in $families; do
    for server in "${servers[@]}"; do
        printf 'IPv%s %-8s headline qps=%s (highest with < %s%% lost)  at %s in flight: qps=%s avg_ms=%s cpu_us_per_query=%s client_cpu=%s%%\n' \
            "$family" "$server" "${best[$server$family]}" "$loss_limit" "$low_load" "${low[$server$family]:-0}" \
            "${low_latency[$server$family]:-0}" "${low_cpu[$server$family]:-0}" "${low_client_cpu[$server$family]:-0}"
    done
    printf 'IPv%s ratio daemon/unbound=%s daemon/dnsmasq=%s   at %s in flight: daemon/unbound=%s daemon/dnsmasq=%s' \
        "$family" "$(ratio "${best[daemon$family]}" "${best[unbound$family]}")" \
        "$(ratio "${best[daemon$family]}" "${best[dnsmasq$family]}")" "$low_load" \
        "$(ratio "${low[daemon$family]:-0}" "${low[unbound$family]:-0}")" \
        "$(ratio "${low[daemon$family]:-0}" "${low[dnsmasq$family]:-0}")"
    printf ' (latency daemon/unbound=%s daemon/dnsmasq=%s)\n' \
        "$(ratio "${low_latency[daemon$family]:-0}" "${low_latency[unbound$family]:-0}")" \
        "$(ratio "${low_latency[daemon$family]:-0}" "${low_latency[dnsmasq$family]:-0}")"
done
