#!/usr/bin/env bash
# How long a crash of the daemon leaves a blocked name unprotected. The daemon runs in a sandbox of its own
# (tools/lib/dns-sandbox.sh: dnsmasq as its split DNS, with an upstream resolver that knows the blocked name's
# real address); each round kills it with SIGKILL and starts it again after RestartSec of its systemd unit, as
# Restart=on-failure does, while the name is asked for without pause. At the kill the split DNS forgets the
# tunnel's names, as systemd-resolved does when the tunnel's link goes away. Per round it prints, from the
# kill, when the name first resolved to its real address, when it last did, and when it was blocked again;
# then the largest window over the rounds.
#
#   sudo tools/crash-window.sh [build-dir] [rounds]     (default build/release and 5; needs
#                                                        VantrelDesktopAgentDNS and device_service_emulator)
# Knobs (environment): RESTART_SEC (seconds) in place of the unit's RestartSec.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/dns-sandbox.sh

build=${1:-build/release}
rounds=${2:-5}
unit=packaging/systemd/vantrel-desktop-agent-dns.service
blocked=chat.example
real=203.0.113.7

# systemd's time spans as seconds: "2", "2s", "100ms".
seconds() {
    case $1 in
    *ms) awk -v v="${1%ms}" 'BEGIN { print v / 1000 }' ;;
    *s) echo "${1%s}" ;;
    *) echo "$1" ;;
    esac
}
restart_sec=${RESTART_SEC:-$(seconds "$(sed -n 's/^RestartSec=//p' "$unit")")}

export SANDBOX_UPSTREAM=127.0.0.2
sandbox_init
ip netns exec "$ns" "$dnsmasq" --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --listen-address=127.0.0.2 --bind-interfaces --user=root --group=root --address="/$blocked/$real" \
    --pid-file="$work/upstream.pid" >"$work/upstream.log" 2>&1 &
pids+=("$!")
printf 'chat %s %s\n' "$blocked" "$blocked" | sandbox_catalog_json >"$work/catalog.json"
sandbox_start_daemon "$work/catalog.json"

now() { date +%s.%N; }

# One line per answer until stopped: the time it was asked for and what it was (the address, or the status).
ask_without_pause() {
    while :; do
        local asked answer
        asked=$(now)
        answer=$( (in_ns dig +tries=1 +time=1 @127.0.0.1 "$blocked" A 2>/dev/null || true) |
            awk '/status:/ { sub(/,.*/, "", $6); status = $6 } /^[^;].*\tA\t/ { address = $5 }
                 END { print (address != "" ? address : status) }')
        echo "$asked ${answer:-none}"
    done
}

widest=0
for round in $(seq "$rounds"); do
    sandbox_wait_for_status 127.0.0.1 "$blocked" NXDOMAIN 30 || sandbox_die "the name was not blocked before the kill"
    : >"$work/answers"
    # A few askers side by side, for answers closer together than one dig takes.
    askers=()
    for _ in 1 2 3 4; do
        ask_without_pause >>"$work/answers" &
        askers+=("$!")
        sleep 0.02
    done
    sleep 0.3
    killed_at=$(now)
    kill -KILL "$daemon_pid"
    wait "$daemon_pid" 2>/dev/null || true
    : >"$work/run/dnsmasq-servers.conf"
    kill -HUP "$stub_pid"
    sleep "$restart_sec"
    restarted_at=$(now)
    sandbox_run_daemon
    for _ in $(seq 300); do
        awk -v since="$restarted_at" '$1 > since && $2 == "NXDOMAIN"' "$work/answers" | grep -q . && break
        sleep 0.1
    done
    kill "${askers[@]}"
    wait "${askers[@]}" 2>/dev/null || true
    sort -n -o "$work/answers" "$work/answers"
    read -r first last blocked_again < <(awk -v since="$killed_at" -v restarted="$restarted_at" -v real="$real" '
        $1 <= since { next }
        $2 == real { if (first == "") first = $1; last = $1 }
        $2 == "NXDOMAIN" && $1 > restarted && again == "" { again = $1 }
        END { printf "%s %s %s\n", (first == "" ? "-" : first - since), (last == "" ? "-" : last - since), again - since }
    ' "$work/answers")
    printf 'round %d: real address from %s s to %s s after the kill; blocked again at %s s\n' \
        "$round" "$first" "$last" "$blocked_again"
    [ "$last" = "-" ] || widest=$(awk -v a="$widest" -v b="$last" 'BEGIN { print (b > a ? b : a) }')
done
printf 'RestartSec=%ss: the name resolved to its real address until at most %s s after a kill\n' "$restart_sec" "$widest"
