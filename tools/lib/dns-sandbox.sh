# Sourced by the DNS benchmark and the memory footprint script (run as root): one network namespace of the
# caller's own, linked to nothing, holding the daemon (emulated device service, dnsmasq stub resolver as its
# split DNS, private /run) and the peers it is compared with: unbound (always_nxdomain local zones) and
# dnsmasq (address=/…/ rules, no upstream), each answering the same blocked names.
#
# The caller sets `build` and calls sandbox_init first; everything started is stopped and removed on exit.

source tools/lib/processes.sh

sandbox_die() { echo "$(basename "$0"): $*" >&2; exit 1; }

sandbox_init() {
    [ "$(id -u)" -eq 0 ] || sandbox_die "needs root (network namespaces and a TUN link)"
    local tool
    for tool in unbound dig ip taskset; do command -v "$tool" >/dev/null || sandbox_die "$tool is not installed"; done
    dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
    [ -x "$dnsmasq" ] || sandbox_die "dnsmasq is not installed"
    daemon=$build/extension/VantrelDesktopAgentDNS
    emulator=$build/tools/device_service_emulator/device_service_emulator
    [ -x "$daemon" ] && [ -x "$emulator" ] || sandbox_die "build the daemon and the emulator into $build first"
    daemon=$(realpath "$daemon")
    emulator=$(realpath "$emulator")

    ns=vsandbox-$$
    work=$(mktemp -d /tmp/dns-sandbox.XXXXXX)
    pids=()
    trap sandbox_cleanup EXIT
    trap 'exit 130' INT TERM
    ip netns add "$ns"
    in_ns ip link set lo up
}

sandbox_cleanup() {
    trap - EXIT INT TERM
    # Only the processes started here.
    stop_processes "${pids[@]}"
    # Removing the namespace removes the TUN link with it.
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$work"
}

# A plain command in the namespace. Programs started in the background are run with `ip netns exec` itself, so
# that the pid of one is the program's own, not that of a subshell.
in_ns() { ip netns exec "$ns" "$@"; }

# The vendors of the emulated catalog as JSON lines: `id mainDomain host...` per line on standard input.
sandbox_catalog_json() {
    awk 'BEGIN { printf "{\"vendors\":[" }
        { printf "%s{\"id\":\"%s\",\"name\":\"%s\",\"mainDomain\":\"%s\",\"hosts\":[", (NR > 1 ? "," : ""), $1, $1, $2;
          for (i = 3; i <= NF; i++) printf "%s\"%s\"", (i > 3 ? "," : ""), $i;
          printf "],\"logoUrl\":\"\"}" }
        END { print "]}" }'
}

# Starts the emulated service with the catalog file `$1` and the daemon, and waits for its first pull. With
# SANDBOX_LINK=1 the computer is linked first, as after the agent's hand-off: the service approves a device
# code and the daemon starts with the device session. Sets daemon_pid and emulator_pid.
sandbox_start_daemon() {
    rm -rf "$work/state"
    mkdir -p "$work"/{state,run,dnsmasq-run}
    chmod 755 "$work/state" "$work/run"
    cat >"$work/state/vpn-configuration.json" <<'EOF'
{"enabled":true,"onDemandEnabled":true,"onDemandRules":["connect"],"localizedDescription":"Vantrel AI Blocker",
 "providerBundleIdentifier":"ai.vantrel.Vantrel-Desktop-Agent.DNS","serverAddress":"198.18.0.1"}
EOF
    chmod 600 "$work/state/vpn-configuration.json"
    [ -e "$work/run/dnsmasq-servers.conf" ] || : >"$work/run/dnsmasq-servers.conf"

    local approve=()
    [ "${SANDBOX_LINK:-}" != 1 ] || approve=(--approve-device-codes)
    ip netns exec "$ns" "$emulator" "${approve[@]}" 18080 "$1" >"$work/emulator.log" 2>&1 &
    emulator_pid=$!
    pids+=("$emulator_pid")
    local _
    for _ in $(seq 50); do grep -q '^listening on ' "$work/emulator.log" && break; sleep 0.2; done
    [ "${SANDBOX_LINK:-}" != 1 ] || sandbox_link_device
    if [ -z "${stub_pid:-}" ]; then
        # Names the servers file does not route go to SANDBOX_UPSTREAM when it is set, else nowhere.
        local upstream=()
        [ -z "${SANDBOX_UPSTREAM:-}" ] || upstream=(--server="$SANDBOX_UPSTREAM")
        ip netns exec "$ns" "$dnsmasq" --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --listen-address=127.0.0.1 \
            --bind-interfaces --cache-size=0 --user=root --group=root --servers-file="$work/run/dnsmasq-servers.conf" \
            "${upstream[@]}" --pid-file="$work/dnsmasq-run/dnsmasq.pid" >"$work/stub.log" 2>&1 &
        stub_pid=$!
        pids+=("$stub_pid")
    fi

    # No system bus unless asked for; then a bus of the sandbox's own with no services on it, as a desktop
    # without resolved has.
    if [ "${SANDBOX_SYSTEM_BUS:-}" = 1 ] && [ -z "${system_bus_pid:-}" ]; then
        dbus-daemon --session --nofork --address="unix:path=$work/system-bus" >"$work/system-bus.log" 2>&1 &
        system_bus_pid=$!
        pids+=("$system_bus_pid")
        for _ in $(seq 50); do [ -S "$work/system-bus" ] && break; sleep 0.1; done
    fi
    : >"$work/daemon.log"
    sandbox_run_daemon
    for _ in $(seq 120); do
        grep -q "policy pull blocked=" "$work/daemon.log" && return 0
        kill -0 "$daemon_pid" 2>/dev/null || break
        sleep 0.5
    done
    cat "$work/daemon.log" >&2
    sandbox_die "the daemon did not pull the catalog"
}

# Starts the daemon on the sandbox's state as it stands, without waiting for it; its output is added to
# daemon.log. Sets daemon_pid (the daemon's own).
sandbox_run_daemon() {
    local system_bus=(-u DBUS_SYSTEM_BUS_ADDRESS)
    [ -z "${system_bus_pid:-}" ] || system_bus=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system-bus")
    VANTREL_DAEMON_STATE_DIR=$work/state VANTREL_DAEMON_RUNTIME_DIR=$work/run \
        VANTREL_WEB_ORIGIN=http://127.0.0.1:18080 VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ \
        VANTREL_AGENT_EXECUTABLE=${SANDBOX_AGENT:-/nonexistent} \
        env "${system_bus[@]}" ip netns exec "$ns" taskset -c "${SERVER_CPU:-1}" \
        unshare --mount --propagation private sh -c \
        'mount -t tmpfs tmpfs /run && mkdir /run/dnsmasq && mount --bind "$1" /run/dnsmasq && exec "$2"' \
        sh "$work/dnsmasq-run" "$daemon" >>"$work/daemon.log" 2>&1 &
    daemon_pid=$!
    pids+=("$daemon_pid")
}

# A device code approved by the service and redeemed for the session the daemon holds: root-owned, 0600.
sandbox_link_device() {
    local origin=http://127.0.0.1:18080 device_code tokens
    post() { in_ns curl -fsS -X POST -H 'Content-Type: application/json' -d "$2" "$origin$1"; }
    device_code=$(post /api/device-auth/authorize '{}' | jq -r .data.device_code)
    tokens=$(post /api/device-auth/token \
        "{\"grant_type\":\"urn:ietf:params:oauth:grant-type:device_code\",\"device_code\":\"$device_code\"}")
    mkdir -m 700 "$work/state/Vantrel"
    (
        umask 077
        jq --arg expires "$(date -u -d "+$(jq -r .data.expires_in <<<"$tokens") seconds" +%Y-%m-%dT%H:%M:%SZ)" \
            '{revoked: false, tokens: {accessToken: .data.access_token, refreshToken: .data.refresh_token,
              accessExpiresAt: $expires}}' <<<"$tokens" >"$work/state/Vantrel/device-session.json"
    )
}

# Stops the daemon and the emulated service, so that another catalog can be served.
sandbox_stop_daemon() {
    local pid
    for pid in "$daemon_pid" "$emulator_pid"; do
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# unbound on `$1` (and `$2`, an IPv6 address, when given) answering NXDOMAIN under every domain in the file
# `$3`, with a receive buffer of `$4` bytes (none: the system's default). Sets unbound_pid.
sandbox_start_unbound() {
    {
        cat <<EOF
server:
    interface: $1
EOF
        [ -z "$2" ] || echo "    interface: $2"
        cat <<EOF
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
    do-ip6: $([ -n "$2" ] && echo yes || echo no)
    access-control: 127.0.0.0/8 allow
    access-control: ::/0 allow
EOF
        [ -z "$4" ] || echo "    so-rcvbuf: $4"
        awk '{ printf "    local-zone: \"%s.\" always_nxdomain\n", $1 }' "$3"
        printf 'remote-control:\n    control-enable: no\n'
    } >"$work/unbound.conf"
    ip netns exec "$ns" taskset -c "${SERVER_CPU:-1}" unbound -d -c "$work/unbound.conf" >"$work/unbound.log" 2>&1 &
    unbound_pid=$!
    pids+=("$unbound_pid")
}

# dnsmasq on `$1` (and `$2`) answering NXDOMAIN under every domain in the file `$3`. Sets peer_dnsmasq_pid.
sandbox_start_dnsmasq() {
    awk '{ printf "address=/%s/\n", $1 }' "$3" >"$work/peer-dnsmasq.conf"
    local listen=(--listen-address="$1")
    [ -z "$2" ] || listen+=(--listen-address="$2")
    ip netns exec "$ns" taskset -c "${SERVER_CPU:-1}" "$dnsmasq" --keep-in-foreground --conf-file="$work/peer-dnsmasq.conf" \
        --no-resolv --no-hosts "${listen[@]}" --bind-interfaces --user=root --group=root \
        --pid-file="$work/peer-dnsmasq.pid" >"$work/dnsmasq.log" 2>&1 &
    peer_dnsmasq_pid=$!
    pids+=("$peer_dnsmasq_pid")
}

# The status of the answer of server `$1` to an A query for `$2`.
sandbox_status() {
    in_ns dig +tries=1 +time=1 @"$1" "$2" A 2>/dev/null | sed -n 's/.*status: \([A-Z]*\),.*/\1/p'
}

# Waits up to `$4` seconds for server `$1` to answer `$2` with status `$3`.
sandbox_wait_for_status() {
    local deadline=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(sandbox_status "$1" "$2")" = "$3" ] && return 0
        sleep 0.5
    done
    return 1
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
