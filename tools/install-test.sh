#!/usr/bin/env bash
# Installs the Debian package on a booted Debian 12 with systemd and checks it as a user and an administrator
# would. The package is built from a release build of its own, as this tree's version and once more as the next
# build number for an upgrade; lintian and hardening-check judge it meanwhile. A minimal Debian 12 root is made
# with debootstrap from this machine's apt source and booted with systemd-nspawn in a network namespace of its
# own, beside the emulated device service and a stand-in for the network's DNS server, which the machine's own
# static resolv.conf names. In it: apt installs the package (systemd-resolved comes with it and keeps the
# machine's server), a unit drop-in points the daemon at the emulated service, and then the daemon's word on
# running unlinked, blocking through systemd-resolved, the agent started once at login and again after a
# crash, its stop and restart under systemd, a plain apt upgrade that the running agent follows, a removal
# that keeps the link for a reinstall, "Uninstall Vantrel…" from the agent's tray menu and a purge, each purge
# leaving nothing behind and the machine's DNS as it was.
#
# Needs root, network access to the apt source, debootstrap, systemd-container, lintian and devscripts
# (tools/install-deps.sh).
# Prints one line per check and the time each stage took; ends with status 1 when a check failed, after the
# daemon's and the agent's logs (every check's own output is kept in build/install-test/last-checks.log).
# Without root it skips, unless VANTREL_TESTS_REQUIRE_ROOT=1. The debootstrap root is made once in
# build/install-test/debian-12 and copied for each run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "install-test.sh boots a container and needs root." >&2
    [ "${VANTREL_TESTS_REQUIRE_ROOT:-}" = 1 ] && exit 1
    echo "install test skipped"
    exit 0
fi

started=$(date +%s)
bash tools/install-deps.sh

# --- the package: this tree's version, and the same build once more as the next build number ---------------
# A build folder of its own, since the second package changes the build number it is configured with.
build=build/install-test/release
work=$PWD/build/install-test
mkdir -p "$work"
run=$(mktemp -d "$work/run.XXXXXX")
# configure_and_package NAME [CMAKE OPTION...]: builds what the package holds and the emulator the checks run
# beside it (cpack builds nothing itself), and packages it into $run/NAME.
configure_and_package() {
    local name=$1
    shift
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" --target VantrelDesktopAgentDNS VantrelDesktopAgent device_service_emulator
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$run/$name" >"$run/cpack.log" 2>&1 \
        || { cat "$run/cpack.log" >&2; exit 1; }
}
configure_and_package older -DVANTREL_BUILD_NUMBER=
older_version=$(dpkg-deb --field "$run"/older/*.deb Version)
configure_and_package newer -DVANTREL_BUILD_NUMBER=$((${older_version##*-} + 1))
newer_version=$(dpkg-deb --field "$run"/newer/*.deb Version)
emulator=$(realpath "$build/tools/device_service_emulator/device_service_emulator")
packaged=$(date +%s)

# lintian and hardening-check judge the package while the machine is made: lintian fails on any error or
# warning that the package's override file does not explain, hardening-check on a program without the usual
# hardening. The programs are compiled with control-flow protection, but Debian 12's C start files carry no
# mark of it, and so no program linked there can: hardening-check leaves that out.
judge_package() {
    local deb status
    deb=$(echo "$run"/newer/*.deb)
    status=0
    lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" >"$run/lintian.log" 2>&1 || status=$?
    echo "$status" >"$run/lintian.status"
    dpkg-deb --extract "$deb" "$run/judged"
    status=0
    hardening-check --nocfprotection "$run/judged/usr/libexec/vantrel/VantrelDesktopAgentDNS" \
        "$run/judged/opt/vantrel/VantrelDesktopAgent" >"$run/hardening.log" 2>&1 || status=$?
    echo "$status" >"$run/hardening.status"
}
judge_package &
judge_pid=$!

# --- the root: made once, copied for this run ------------------------------------------------------------------
# This machine's apt source for Debian 12 and its updates.
mapfile -t sources < <(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' \
    | awk '$2 ~ /^bookworm/ && $3 == "main"' | sort -u)
[ "${#sources[@]}" -gt 0 ] || sources=("http://deb.debian.org/debian bookworm main")
mirror=$(printf '%s\n' "${sources[@]}" | awk '$2 == "bookworm" {print $1; exit}')
user=alice
pristine=$work/debian-12
if [ ! -e "$pristine/.complete" ]; then
    rm -rf "$pristine"
    # A booted systemd with logins and a user bus, and what the checks drive the desktop with. The package's
    # own dependencies, systemd-resolved among them, are left for apt to bring.
    debootstrap --variant=minbase \
        --include=systemd,systemd-sysv,dbus,dbus-user-session,libpam-systemd,dnsutils,procps,xvfb,trayer,xdotool \
        bookworm "$pristine" "${mirror:-http://deb.debian.org/debian}" >"$work/debootstrap.log" 2>&1 \
        || { tail -n 40 "$work/debootstrap.log" >&2; exit 1; }
    printf 'deb %s\n' "${sources[@]}" >"$pristine/etc/apt/sources.list"
    chroot "$pristine" useradd --create-home --uid 1000 --shell /bin/bash "$user"
    # The user's service manager runs from boot on, as after a login.
    mkdir -p "$pristine/var/lib/systemd/linger"
    touch "$pristine/var/lib/systemd/linger/$user"
    touch "$pristine/.complete"
fi
root=$run/root
cp -a "$pristine" "$root"
rm "$root/.complete"
# apt wants a package file under its own name.
mkdir -p "$root/root/packages"
cp "$run"/older/*.deb "$run"/newer/*.deb "$root/root/packages/"
older=/root/packages/$(basename "$run"/older/*.deb)
newer=/root/packages/$(basename "$run"/newer/*.deb)
# The booted machine has no way out: what apt needs for the package is fetched now.
{
    chroot "$root" apt-get update -qq
    chroot "$root" apt-get install --download-only -y -qq "$older"
} >"$run/apt.log" 2>&1 || { cat "$run/apt.log" >&2; exit 1; }
# apt keeps a copy of the package among the downloads, which confuses its later install from the file.
rm -f "$root"/var/cache/apt/archives/vantrel-desktop-agent_*.deb
rooted=$(date +%s)

# --- the network: the emulated device service and the network's DNS server, in the machine's namespace ---------
ns=vantrel-install-$$
machine=vantrel-install-$$
pids=()
nspawn_pid=
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    if [ "$status" -ne 0 ]; then
        for log in "$run"/{checks,boot,emulator}.log; do
            [ -s "$log" ] && { echo "--- ${log##*/}"; tail -n 80 "$log"; }
        done
    fi
    if [ -n "$nspawn_pid" ]; then
        # An orderly halt first; a second signal ends the container at once.
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 120); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.5; done
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    for pid in "${pids[@]}" "${judge_pid:-}"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    ip netns del "$ns" 2>/dev/null || true
    cp "$run/checks.log" "$work/last-checks.log" 2>/dev/null || true
    rm -rf "/run/systemd/nspawn/propagate/$machine" "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$ns"
ip -n "$ns" link set lo up
# The machine's network interface (one end of a pair that stays in the namespace), whose routable address makes
# systemd-resolved count the machine as online.
ip -n "$ns" link add eth0 type veth peer name eth1
ip -n "$ns" address add 192.0.2.10/24 dev eth0
ip -n "$ns" link set eth1 up
ip -n "$ns" link set eth0 up
ip netns exec "$ns" "$emulator" --approve-device-codes >"$run/emulator.log" 2>&1 &
pids+=($!)
# The network's DNS server knows one ordinary name and refuses the rest.
ordinary_name=debian.org
ordinary_address=192.0.2.80
ip netns exec "$ns" "$(command -v dnsmasq || echo /usr/sbin/dnsmasq)" --keep-in-foreground --conf-file=/dev/null \
    --no-resolv --no-hosts --listen-address=127.0.0.2 --bind-interfaces --user=root --group=root \
    --address="/$ordinary_name/$ordinary_address" >"$run/upstream.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^realtime gateway on ' "$run/emulator.log" 2>/dev/null && break; sleep 0.1; done
origin=$(sed -n 's/^listening on //p' "$run/emulator.log")
gateway=$(sed -n 's/^realtime gateway on //p' "$run/emulator.log")
[ -n "$origin" ] && [ -n "$gateway" ] || { cat "$run/emulator.log" >&2; exit 1; }

# As a deployment sets them at build time: the service's addresses for the daemon and every user's agent.
daemon_dropin=/etc/systemd/system/vantrel-desktop-agent-dns.service.d
agent_dropin=/etc/systemd/user/ai.vantrel.desktop-agent.service.d
mkdir -p "$root$daemon_dropin" "$root$agent_dropin"
printf '[Service]\nEnvironment=VANTREL_WEB_ORIGIN=%s VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/\n' \
    "$origin" >"$root$daemon_dropin/service.conf"
printf '[Service]\nEnvironment=%s %s %s\n' "VANTREL_WEB_ORIGIN=$origin" "VANTREL_REALTIME_GATEWAY=$gateway" \
    VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ >"$root$agent_dropin/service.conf"
# A machine that no network manager configures: its own resolv.conf names the network's DNS server.
machine_resolv_conf='nameserver 127.0.0.2'
rm -f "$root/etc/resolv.conf"
echo "$machine_resolv_conf" >"$root/etc/resolv.conf"
# A desktop session that systemd runs, as GNOME's or KDE's: its target binds the graphical session's and starts
# the autostart entries' units, among them one of the test's own.
printf '%s\n' '[Unit]' "Description=The install test's desktop session" 'BindsTo=graphical-session.target' \
    'Wants=xdg-desktop-autostart.target' >"$root/etc/systemd/user/install-test-session.target"
mkdir -p "$root/etc/xdg/autostart"
printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Install test probe' 'Exec=/bin/true' \
    >"$root/etc/xdg/autostart/install-test-probe.desktop"

# --- the booted machine ----------------------------------------------------------------------------------------
nspawn=(systemd-nspawn --quiet --boot --directory="$root" --machine="$machine" --network-namespace-path="/run/netns/$ns"
    --capability=CAP_NET_ADMIN --bind=/dev/net/tun --console=passive --resolv-conf=off)
# Without a service manager on this machine, the container runs in this script's control group.
[ -d /run/systemd/system ] || nspawn+=(--register=no --keep-unit)
"${nspawn[@]}" >"$run/boot.log" 2>&1 &
nspawn_pid=$!
# The machine's init, once systemd runs as the container's first process.
leader=
for _ in $(seq 300); do
    leader=$(pgrep -P "$nspawn_pid" -x systemd || true)
    [ -n "$leader" ] && break
    sleep 0.1
done
[ -n "$leader" ] || { cat "$run/boot.log" >&2; exit 1; }

# in_root CMD...: CMD in the machine, as root; as_user CMD...: as the desktop user, on the user's bus and display.
in_root() { nsenter --target "$leader" --all -- "$@"; }
as_user() {
    in_root runuser -u "$user" -- env XDG_RUNTIME_DIR=/run/user/1000 \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus DISPLAY=:1 "$@"
}
system_state=
for _ in $(seq 240); do
    system_state=$(in_root systemctl is-system-running 2>/dev/null || true)
    case "$system_state" in running | degraded) break ;; esac
    sleep 0.5
done
booted=$(date +%s)

failures=0
passed=0
# check DESCRIPTION CMD...: passes when CMD (a command or a function here) succeeds.
check() {
    local description=$1
    shift
    echo "--- $description" >>"$run/checks.log"
    if "$@" >>"$run/checks.log" 2>&1; then
        echo "ok - $description"
        passed=$((passed + 1))
    else
        echo "FAILED - $description"
        failures=$((failures + 1))
    fi
}
# wait_until SECONDS CMD...: succeeds as soon as CMD does; CMD is tried every half second.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.5
    done
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.1f", b - a}'; }
daemon_log() { in_root journalctl --quiet --no-pager -o cat -u vantrel-desktop-agent-dns.service "$@"; }
agent_pid() { as_user systemctl --user show --property=MainPID --value ai.vantrel.desktop-agent.service; }

check "the machine boots (state: $system_state)" test "$system_state" = running -o "$system_state" = degraded

# Paths whose name mentions the product, the test's own drop-ins aside.
product_paths() {
    in_root find / /run /run/user/1000 -xdev \
        \( -path /proc -o -path /sys -o -path /root/packages -o -path /var/log -o -path "$daemon_dropin" \
        -o -path "$agent_dropin" \) -prune -o -iname '*vantrel*' -print 2>/dev/null || true
}
# none_listed CMD...: CMD lists nothing; what it lists goes to the log.
none_listed() {
    local listed
    listed=$("$@")
    [ -z "$listed" ] || echo "$listed"
    [ -z "$listed" ]
}
check "nothing of the product is on the machine before the install" none_listed product_paths
# The package's folders that the machine has before the install stay after a removal.
dpkg-deb --contents "$root$older" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep . \
    >"$run/package-paths"
while read -r path; do [ -d "$root$path" ] && echo "$path"; done <"$run/package-paths" >"$run/machine-folders"
# Ordinary names resolve through the C library as every program asks (getent), whoever answers.
resolves_ordinary_names() { [ "$(in_root getent hosts "$ordinary_name" | awk '{print $1}')" = "$ordinary_address" ]; }
check "an ordinary name resolves through the machine's own resolv.conf" resolves_ordinary_names

# --- install: systemd-resolved arrives and keeps the machine's server ------------------------------------------
install_package() { in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"; }
installed_version() { in_root dpkg-query --show --showformat='${Version}' vantrel-desktop-agent; }
check "apt installs the package ($older_version)" install_package "$older"
resolved_serves() { in_root systemctl is-active systemd-resolved.service && in_root busctl status org.freedesktop.resolve1; }
check "systemd-resolved comes with the package, runs and serves its bus name" resolved_serves
kept_dns=/etc/systemd/resolved.conf.d/vantrel-desktop-agent.conf
resolved_keeps_the_machines_server() {
    [ "$(in_root readlink /etc/resolv.conf)" = ../run/systemd/resolve/stub-resolv.conf ] \
        && in_root grep -x 'DNS=127.0.0.2' "$kept_dns" && in_root resolvectl dns | grep -F 127.0.0.2 \
        && resolves_ordinary_names
}
check "an ordinary name still resolves: systemd-resolved has the machine's server" resolved_keeps_the_machines_server
daemon_unit_is_the_packages() {
    [ "$(in_root realpath "$(in_root systemctl show --property=FragmentPath --value vantrel-desktop-agent-dns.service)")" \
        = /usr/lib/systemd/system/vantrel-desktop-agent-dns.service ] \
        && in_root systemctl is-enabled vantrel-desktop-agent-dns.service \
        && in_root systemctl is-active vantrel-desktop-agent-dns.service
}
check "the daemon's unit is the package's, enabled and running" daemon_unit_is_the_packages
check "the agent's user unit is enabled for every user" in_root systemctl --global is-enabled ai.vantrel.desktop-agent.service
check "no install-in-progress mark is left" test ! -e "$root/var/lib/vantrel/install-in-progress"
not_linked_text='not linked: nothing is blocked until a user links this computer'
daemon_status() { in_root systemctl show --property=StatusText --value vantrel-desktop-agent-dns.service; }
# The log of the daemon's current run.
daemon_run_log() {
    daemon_log _SYSTEMD_INVOCATION_ID="$(in_root systemctl show --property=InvocationID --value \
        vantrel-desktop-agent-dns.service)"
}
says_not_linked() {
    [ "$(daemon_status)" = "$not_linked_text" ] && [ "$(daemon_run_log | grep -cxF "$not_linked_text")" = 1 ]
}
check "the unlinked daemon says once, in its log and status, that nothing is blocked" wait_until 30 says_not_linked

# --- linked to the emulated service: the session the agent hands over, and its VPN configuration ----------------
post() { ip netns exec "$ns" curl -fsS -X POST -H 'Content-Type: application/json' -d "$2" "$origin$1"; }
device_code=$(post /api/device-auth/authorize '{}' | jq -r .data.device_code)
tokens=$(post /api/device-auth/token \
    "{\"grant_type\":\"urn:ietf:params:oauth:grant-type:device_code\",\"device_code\":\"$device_code\"}")
session_file=/var/lib/vantrel/Vantrel/device-session.json
configuration_file=/var/lib/vantrel/vpn-configuration.json
mkdir -p -m 700 "$root/var/lib/vantrel/Vantrel"
(
    umask 077
    jq --arg expires "$(date -u -d "+$(jq -r .data.expires_in <<<"$tokens") seconds" +%Y-%m-%dT%H:%M:%SZ)" \
        '{revoked: false, tokens: {accessToken: .data.access_token, refreshToken: .data.refresh_token,
          accessExpiresAt: $expires}}' <<<"$tokens" >"$root$session_file"
    cat >"$root$configuration_file" <<'EOF'
{"enabled":true,"onDemandEnabled":true,"onDemandRules":["connect"],"localizedDescription":"Vantrel AI Blocker",
 "providerBundleIdentifier":"ai.vantrel.Vantrel-Desktop-Agent.DNS","serverAddress":"198.18.0.1"}
EOF
)
unset tokens
linked_at=$(now)
in_root systemctl restart vantrel-desktop-agent-dns.service
policies_pulled_since() { daemon_log --since "@$1" | grep -E 'policy pull blocked=[1-9][0-9]* linked=true'; }
check "the daemon pulls the organization's policies from the emulated service" wait_until 60 policies_pulled_since "$linked_at"
# says_nothing_since TIME: the status line is clear and nothing logged since TIME says the daemon is unlinked.
says_nothing_since() {
    local status said
    status=$(daemon_status)
    said=$(daemon_log -o short-precise --since "@$1" | grep -F "$not_linked_text" || true)
    [ -z "$status$said" ] || echo "since $1 the status is \"$status\" and the log says: $said"
    [ -z "$status$said" ]
}
check "the linked daemon's status no longer says that nothing is blocked" says_nothing_since "$linked_at"

# --- blocking through systemd-resolved -------------------------------------------------------------------------
blocked_name=chat.quillon.example
dig_status() { in_root dig +tries=1 +time=2 @127.0.0.53 "$1" A | sed -n 's/.*status: \([A-Z]*\),.*/\1/p'; }
blocked_by_dig() { [ "$(dig_status "$blocked_name")" = NXDOMAIN ]; }
check "a catalog name is NXDOMAIN through dig @127.0.0.53" wait_until 30 blocked_by_dig
# resolvectl ends with status 1 when it answers that the name does not exist.
blocked_by_resolvectl() {
    local answer
    answer=$(in_root resolvectl query "$blocked_name" 2>&1 || true)
    echo "$answer"
    [[ "$answer" == *"'$blocked_name' not found"* ]]
}
check "a catalog name is NXDOMAIN through resolvectl query" blocked_by_resolvectl
answered_by_the_network() {
    in_root resolvectl query "$ordinary_name" | grep -F "$ordinary_address" \
        && [ "$(in_root dig +short @127.0.0.53 "$ordinary_name" A)" = "$ordinary_address" ]
}
check "an ordinary name is answered by the network's server, not the tunnel" answered_by_the_network
tunnel_in_place() {
    ip -n "$ns" link show vantrel0 && [ -n "$(ip -n "$ns" route show table all dev vantrel0)" ] \
        && in_root resolvectl domain vantrel0 | grep '~'
}
check "the tunnel's link, routes and routing domains are in place" tunnel_in_place

# --- a crash of the daemon: systemd starts it again at once and the name is blocked again -----------------------
# The name is asked for without pause from the kill until a new daemon blocks it. How long it was answered
# unblocked is measured, not judged: a loaded machine stretches it.
daemon_pid() { in_root systemctl show --property=MainPID --value vantrel-desktop-agent-dns.service; }
crash_window=
restarted_after_a_daemon_crash() {
    local before killed status pid unblocked=none
    before=$(daemon_pid)
    killed=$(now)
    in_root systemctl kill --signal=KILL vantrel-desktop-agent-dns.service
    for _ in $(seq 600); do
        status=$(dig_status "$blocked_name")
        if [ "$status" != NXDOMAIN ]; then
            unblocked=$(since "$killed")
        else
            pid=$(daemon_pid)
            if [ "$pid" != 0 ] && [ "$pid" != "$before" ]; then
                crash_window="answered unblocked until $unblocked s after the kill, blocked again at $(since "$killed") s"
                echo "$crash_window"
                return 0
            fi
        fi
        sleep 0.05
    done
    return 1
}
check "after kill -9 systemd starts the daemon again and the name is blocked again" restarted_after_a_daemon_crash

# --- the agent at login: one copy, from its unit, and again after a crash ---------------------------------------
# The user logs in, as at a desktop: the daemon serves only the agents of users with a login session.
in_root systemd-run --quiet --unit=install-test-login runuser -l "$user" -c 'exec sleep infinity'
logged_in() { [ "$(in_root loginctl show-user "$user" --property=State --value 2>/dev/null)" = active ]; }
wait_until 30 logged_in || true
as_user systemd-run --user --quiet --unit=install-test-display Xvfb :1 -screen 0 1280x800x24 -nolisten tcp
wait_until 30 in_root test -S /tmp/.X11-unix/X1 || true
as_user systemd-run --user --quiet --unit=install-test-tray --setenv=DISPLAY=:1 \
    trayer --edge top --align right --widthtype request --height 24
as_user systemctl --user set-environment DISPLAY=:1
agent_runs() { in_root pgrep --full '^/opt/vantrel/VantrelDesktopAgent'; }
connected_since() { daemon_log --since "@$1" | grep "xpc client connected pid=$(agent_pid)\$"; }
# one_agent_from_its_unit SINCE: one agent runs, the unit's, connected to the daemon since SINCE; nothing else
# that the session started runs it.
one_agent_from_its_unit() {
    local pid
    pid=$(agent_pid)
    [ "$pid" -gt 0 ] && [ "$(agent_runs)" = "$pid" ] && connected_since "$1"
}
at_login=$(now)
log_in() {
    as_user systemctl --user daemon-reload && as_user systemctl --user start install-test-session.target \
        && wait_until 60 one_agent_from_its_unit "$at_login"
}
check "at login the agent starts once, from its unit, and connects" log_in
# systemd's autostart generator makes no unit of the package's login item (it does of the test's own entry),
# and nothing starts a second copy.
no_autostart_unit() {
    local generated=/run/user/1000/systemd/generator.late
    in_root test -e "$generated/app-install\\x2dtest\\x2dprobe@autostart.service" \
        && ! in_root find "$generated" -iname '*vantrel*' | grep . && sleep 3 && [ "$(agent_runs)" = "$(agent_pid)" ]
}
check "the login item makes no unit of its own where systemd runs the session" no_autostart_unit
# A session that runs autostart entries itself starts the login item's command: that copy leaves the agent to
# its unit, which starts it when it does not run yet.
login_item_command() { sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/ai.vantrel.desktop-agent.desktop"; }
run_login_item() {
    local command
    command=$(login_item_command)
    [ "$command" = '"/opt/vantrel/VantrelDesktopAgent" --launched-by-system' ] \
        && as_user env XDG_CURRENT_DESKTOP=XFCE timeout 60 /opt/vantrel/VantrelDesktopAgent --launched-by-system
}
agent_at_login=$(agent_pid)
login_item_leaves_it_to_the_unit() {
    run_login_item && [ "$(agent_pid)" = "$agent_at_login" ] && [ "$(agent_runs)" = "$agent_at_login" ]
}
check "the login item's copy ends, leaving the running agent alone" login_item_leaves_it_to_the_unit
as_user systemctl --user stop ai.vantrel.desktop-agent.service
handed_at=$(now)
login_item_starts_the_unit() { run_login_item && wait_until 60 one_agent_from_its_unit "$handed_at"; }
check "the login item's copy hands the agent to its unit, which starts it once" login_item_starts_the_unit
# a_new_agent_from_its_unit PID SINCE: one agent runs from its unit, another than PID, connected since SINCE.
a_new_agent_from_its_unit() { [ "$(agent_pid)" != "$1" ] && one_agent_from_its_unit "$2"; }
restarted_after_crash() {
    local pid at
    pid=$(agent_pid)
    at=$(now)
    in_root kill -KILL "$pid"
    wait_until 60 a_new_agent_from_its_unit "$pid" "$at"
}
check "the agent is started again after kill -9" restarted_after_crash

start_agent() {
    local at
    at=$(now)
    as_user systemctl --user start ai.vantrel.desktop-agent.service && wait_until 60 connected_since "$at"
}
# within SECONDS CMD...: CMD succeeds and takes at most SECONDS.
within() {
    local limit=$1 start took
    shift
    start=$(now)
    "$@" || return 1
    took=$(since "$start")
    echo "took $took s"
    awk -v took="$took" -v limit="$limit" 'BEGIN {exit !(took <= limit)}'
}
check "systemctl --user restart of the agent ends within 5 s" \
    within 5 as_user systemctl --user restart ai.vantrel.desktop-agent.service
check "systemctl --user stop of the agent ends within 5 s" \
    within 5 as_user systemctl --user stop ai.vantrel.desktop-agent.service
check "the agent starts again and connects" start_agent
agent_before=$(agent_pid)
# A refused quit leaves nothing to wait for; a granted one would have ended the agent long before.
plain_kill_refused() {
    as_user kill -TERM "$agent_before"
    sleep 3
    in_root kill -0 "$agent_before"
}
check "a plain kill from the user is refused" plain_kill_refused

# --- a plain upgrade to the next build: the running agent relaunches it, which connects to the restarted daemon --
upgraded_at=$(now)
check "apt installs the next build ($newer_version) over the running one" install_package "$newer"
upgraded_to_the_next_build() {
    [ "$(installed_version)" = "$newer_version" ] \
        && [ "$(in_root /usr/libexec/vantrel/VantrelDesktopAgentDNS --version)" = "${newer_version##*-}" ] \
        && in_root zcat /usr/share/doc/vantrel-desktop-agent/changelog.Debian.gz | head -n 1 | grep -F "($newer_version)"
}
check "the package, the daemon and the changelog name the next build" upgraded_to_the_next_build
check "no install-in-progress mark is left after the upgrade" test ! -e "$root/var/lib/vantrel/install-in-progress"
agent_program() { in_root readlink "/proc/$(agent_pid)/exe"; }
relaunched() {
    local pid
    pid=$(agent_pid)
    [ "$pid" -gt 0 ] && [ "$pid" != "$agent_before" ] && [ "$(agent_program)" = /opt/vantrel/VantrelDesktopAgent ]
}
relaunched_or_say() {
    wait_until 90 relaunched && return 0
    echo "the agent's unit runs pid $(agent_pid) (before the upgrade $agent_before): $(agent_program)"
    return 1
}
check "the agent relaunches the new build" relaunched_or_say
check "the relaunched agent connects to the restarted daemon" wait_until 60 connected_since "$upgraded_at"
# Until it relaunches, the old agent runs a program that is no longer the installed one.
only_the_old_agent_refused() { ! daemon_log --since "@$upgraded_at" | grep 'ipc client refused' | grep -v "pid=$agent_before "; }
check "the daemon refused no agent but the old one after the upgrade" only_the_old_agent_refused

# --- apt remove keeps the link, and the package installed again blocks at once -----------------------------------
no_agent_runs() { ! agent_runs; }
removed_keeping_state() {
    [ "$(in_root dpkg-query --show --showformat='${db:Status-Status}' vantrel-desktop-agent)" = config-files ] \
        && ! in_root systemctl is-active vantrel-desktop-agent-dns.service && wait_until 30 no_agent_runs \
        && in_root test -s "$session_file" && in_root test -s "$configuration_file" && resolves_ordinary_names
}
check "apt remove removes the package" in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vantrel-desktop-agent
check "the removal stops both programs and keeps the link and the machine's DNS" removed_keeping_state
reinstalled_at=$(now)
check "apt installs the package again" install_package "$newer"
comes_back_protected() {
    wait_until 60 policies_pulled_since "$reinstalled_at" && wait_until 30 blocked_by_dig \
        && says_nothing_since "$reinstalled_at"
}
check "the daemon comes back linked and blocks without a word of being unlinked" comes_back_protected
check "the agent starts again and connects" start_agent

# --- nothing left behind ---------------------------------------------------------------------------------------
# Lists what is left: the package's files and folders (folders that the machine had before or that another
# package owns stay), the daemon's state and sockets, the units' links and enablement records, every user's
# agent files, any other path named after the product (the DNS servers kept for systemd-resolved among them), the
# tunnel's link, rules and routes, systemd-resolved's link and running agents.
left_behind() {
    while read -r path; do
        if [ -e "$root$path" ] || [ -L "$root$path" ]; then
            grep -qxF -- "$path" "$run/machine-folders" || in_root dpkg-query --search "$path" >/dev/null 2>&1 \
                || echo "$path"
        fi
    done <"$run/package-paths"
    product_paths
    in_root find /var/lib/systemd -path '*deb-systemd*' -name '*vantrel*' 2>/dev/null || true
    ip -n "$ns" link show vantrel0 >/dev/null 2>&1 && echo "link vantrel0"
    ip -n "$ns" rule | grep -v -e 'lookup local' -e 'lookup main' -e 'lookup default' | sed 's/^/rule /'
    ip -n "$ns" route show table all | grep -e vantrel0 -e '198\.18\.' | sed 's/^/route /'
    in_root resolvectl status 2>/dev/null | grep vantrel0 | sed 's/^/resolved /'
    agent_runs | sed 's/^/process /'
    return 0
}
# The machine's own resolv.conf is back, and ordinary names resolve through it.
machine_dns_back() {
    ! in_root test -L /etc/resolv.conf && [ "$(in_root cat /etc/resolv.conf)" = "$machine_resolv_conf" ] \
        && resolves_ordinary_names
}

# --- "Uninstall Vantrel…" from the tray icon's menu, on the user's display --------------------------------------
uninstaller_runs() { in_root pgrep --full -- '--uninstall$'; }
uninstall_from_menu() {
    local width
    width=$(as_user xdotool getdisplaygeometry | cut -d' ' -f1)
    for _ in 1 2 3; do
        # A right click on the icon at the tray's right end opens the menu, whose one item uninstalls.
        as_user xdotool mousemove "$((width - 12))" 12 click 3
        sleep 1
        as_user xdotool key Down Return
        wait_until 10 uninstaller_runs && return 0
    done
    return 1
}
package_gone() { ! in_root dpkg-query --show vantrel-desktop-agent; }
# The administrator approves: polkit grants the user the product's actions without asking.
mkdir -p "$root/etc/polkit-1/rules.d"
cat >"$root/etc/polkit-1/rules.d/10-install-test.rules" <<EOF
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("ai.vantrel.") == 0 && subject.user == "$user")
        return polkit.Result.YES;
});
EOF
check "the menu's Uninstall starts the uninstaller" uninstall_from_menu
check "the uninstaller removes the package" wait_until 180 package_gone
check "the uninstaller and every agent end" wait_until 60 no_agent_runs
check "nothing is left behind after Uninstall" none_listed left_behind
check "the machine's own resolv.conf is back after Uninstall, and ordinary names resolve" machine_dns_back

# --- install again, then purge ---------------------------------------------------------------------------------
# systemd-resolved, which stays, now reads the machine's own resolv.conf; the package leaves that as it is.
check "apt installs the package again" install_package "$older"
check "an ordinary name resolves after the install again" resolves_ordinary_names
check "the agent starts again and connects" start_agent
check "apt purge removes the package" in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vantrel-desktop-agent
wait_until 30 no_agent_runs || true
check "nothing is left behind after apt purge" none_listed left_behind
check "the machine's own resolv.conf is back after apt purge, and ordinary names resolve" machine_dns_back

# --- the package as lintian and hardening-check see it ----------------------------------------------------------
wait "$judge_pid" || true
judge_pid=
# judged NAME: the tool ended with status 0; its report goes to the log.
judged() {
    cat "$run/$1.log"
    [ "$(cat "$run/$1.status" 2>/dev/null)" = 0 ]
}
check "lintian finds no error or warning that the override file does not explain" judged lintian
check "hardening-check finds both programs hardened" judged hardening

finished=$(date +%s)
echo "daemon crash: ${crash_window:-not measured}"
echo "install test: $passed passed, $failures failed in $((finished - started)) s (build and package" \
    "$((packaged - started)) s, root $((rooted - packaged)) s, boot $((booted - rooted)) s, checks $((finished - booted)) s)"
if [ "$failures" -gt 0 ]; then
    echo "--- daemon"
    daemon_log | tail -n 60 || true
    echo "--- agent"
    in_root journalctl --quiet --no-pager -o cat --user-unit=ai.vantrel.desktop-agent.service | tail -n 60 || true
    exit 1
fi
