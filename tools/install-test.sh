#!/usr/bin/env bash
# Installs the Debian package on a booted Debian 12 with systemd and checks it as a user and an administrator
# would. The package is built from a release build, and once more as a newer version for an upgrade. A minimal
# Debian 12 root is made with debootstrap from this machine's apt source and booted with systemd-nspawn in a
# network namespace of its own, beside the emulated device service and a stand-in for the network's DNS
# server. In it: apt installs the package (systemd-resolved comes with it), a unit drop-in points the daemon at
# the emulated service, and then blocking through systemd-resolved, the agent's stop and restart under
# systemd, an upgrade that the running agent follows, "Uninstall Vantrel…" from the agent's tray menu and a
# purge, each removal leaving nothing behind.
#
# Needs root, network access to the apt source, debootstrap and systemd-container (tools/install-deps.sh).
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

# --- the package: this build, and the same once more as a newer version --------------------------------------
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF >/dev/null
# Only what the package holds and the emulator the checks run beside it (cpack builds nothing itself).
cmake --build "$build" --target VantrelDesktopAgentDNS VantrelDesktopAgent device_service_emulator
work=$PWD/build/install-test
mkdir -p "$work"
run=$(mktemp -d "$work/run.XXXXXX")
for release in 1 2; do
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$run/package-$release" \
        -D CPACK_DEBIAN_PACKAGE_RELEASE="$release" >"$run/cpack.log" 2>&1 || { cat "$run/cpack.log" >&2; exit 1; }
done
emulator=$(realpath "$build/tools/device_service_emulator/device_service_emulator")
packaged=$(date +%s)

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
cp "$run"/package-1/*.deb "$run"/package-2/*.deb "$root/root/packages/"
first=/root/packages/$(basename "$run"/package-1/*.deb)
second=/root/packages/$(basename "$run"/package-2/*.deb)
# The booted machine has no way out: what apt needs for the package is fetched now.
{
    chroot "$root" apt-get update -qq
    chroot "$root" apt-get install --download-only -y -qq "$first"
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
    for pid in "${pids[@]}"; do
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

# As a deployment sets them at build time: the service's addresses for the daemon and every user's agent. And
# the network's DNS server for systemd-resolved.
daemon_dropin=/etc/systemd/system/vantrel-desktop-agent-dns.service.d
agent_dropin=/etc/systemd/user/ai.vantrel.desktop-agent.service.d
mkdir -p "$root$daemon_dropin" "$root$agent_dropin" "$root/etc/systemd/resolved.conf.d"
printf '[Service]\nEnvironment=VANTREL_WEB_ORIGIN=%s VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/\n' \
    "$origin" >"$root$daemon_dropin/service.conf"
printf '[Service]\nEnvironment=%s %s %s\n' "VANTREL_WEB_ORIGIN=$origin" "VANTREL_REALTIME_GATEWAY=$gateway" \
    VANTREL_CRASH_REPORT_ENDPOINT=http://127.0.0.1:9/ >"$root$agent_dropin/service.conf"
printf '[Resolve]\nDNS=127.0.0.2\n' >"$root/etc/systemd/resolved.conf.d/network.conf"

# --- the booted machine ----------------------------------------------------------------------------------------
nspawn=(systemd-nspawn --quiet --boot --directory="$root" --machine="$machine" --network-namespace-path="/run/netns/$ns"
    --capability=CAP_NET_ADMIN --bind=/dev/net/tun --console=passive)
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
dpkg-deb --contents "$root$first" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep . \
    >"$run/package-paths"
while read -r path; do [ -d "$root$path" ] && echo "$path"; done <"$run/package-paths" >"$run/machine-folders"

# --- install ---------------------------------------------------------------------------------------------------
install_package() { in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"; }
check "apt installs the package" install_package "$first"
resolved_serves() { in_root systemctl is-active systemd-resolved.service && in_root busctl status org.freedesktop.resolve1; }
check "systemd-resolved comes with the package, runs and serves its bus name" resolved_serves
daemon_unit_is_the_packages() {
    [ "$(in_root realpath "$(in_root systemctl show --property=FragmentPath --value vantrel-desktop-agent-dns.service)")" \
        = /usr/lib/systemd/system/vantrel-desktop-agent-dns.service ] \
        && in_root systemctl is-enabled vantrel-desktop-agent-dns.service \
        && in_root systemctl is-active vantrel-desktop-agent-dns.service
}
check "the daemon's unit is the package's, enabled and running" daemon_unit_is_the_packages
check "the agent's user unit is enabled for every user" in_root systemctl --global is-enabled ai.vantrel.desktop-agent.service
check "no install-in-progress mark is left" test ! -e "$root/var/lib/vantrel/install-in-progress"

# --- linked to the emulated service: the session the agent hands over, and its VPN configuration ----------------
post() { ip netns exec "$ns" curl -fsS -X POST -H 'Content-Type: application/json' -d "$2" "$origin$1"; }
device_code=$(post /api/device-auth/authorize '{}' | jq -r .data.device_code)
tokens=$(post /api/device-auth/token \
    "{\"grant_type\":\"urn:ietf:params:oauth:grant-type:device_code\",\"device_code\":\"$device_code\"}")
mkdir -p -m 700 "$root/var/lib/vantrel/Vantrel"
(
    umask 077
    jq --arg expires "$(date -u -d "+$(jq -r .data.expires_in <<<"$tokens") seconds" +%Y-%m-%dT%H:%M:%SZ)" \
        '{revoked: false, tokens: {accessToken: .data.access_token, refreshToken: .data.refresh_token,
          accessExpiresAt: $expires}}' <<<"$tokens" >"$root/var/lib/vantrel/Vantrel/device-session.json"
    cat >"$root/var/lib/vantrel/vpn-configuration.json" <<'EOF'
{"enabled":true,"onDemandEnabled":true,"onDemandRules":["connect"],"localizedDescription":"Vantrel AI Blocker",
 "providerBundleIdentifier":"ai.vantrel.Vantrel-Desktop-Agent.DNS","serverAddress":"198.18.0.1"}
EOF
)
unset tokens
linked_at=$(date +%s)
in_root systemctl restart vantrel-desktop-agent-dns.service
policies_pulled() { daemon_log --since "@$linked_at" | grep -E 'policy pull blocked=[1-9][0-9]* linked=true'; }
check "the daemon pulls the organization's policies from the emulated service" wait_until 60 policies_pulled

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

# --- the agent in the user's session ---------------------------------------------------------------------------
# The user logs in, as at a desktop: the daemon serves only the agents of users with a login session.
in_root systemd-run --quiet --unit=install-test-login runuser -l "$user" -c 'exec sleep infinity'
logged_in() { [ "$(in_root loginctl show-user "$user" --property=State --value 2>/dev/null)" = active ]; }
wait_until 30 logged_in || true
as_user systemd-run --user --quiet --unit=install-test-display Xvfb :1 -screen 0 1280x800x24 -nolisten tcp
wait_until 30 in_root test -S /tmp/.X11-unix/X1 || true
as_user systemd-run --user --quiet --unit=install-test-tray --setenv=DISPLAY=:1 \
    trayer --edge top --align right --widthtype request --height 24
as_user systemctl --user set-environment DISPLAY=:1
connected_since() { daemon_log --since "@$1" | grep "xpc client connected pid=$(agent_pid)\$"; }
start_agent() {
    local at
    at=$(date +%s)
    as_user systemctl --user start ai.vantrel.desktop-agent.service && wait_until 60 connected_since "$at"
}
check "the agent starts from its unit and connects to the daemon" start_agent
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
as_user systemctl --user kill --signal=KILL ai.vantrel.desktop-agent.service 2>/dev/null || true
check "the agent starts again and connects" start_agent
agent_before=$(agent_pid)
# A refused quit leaves nothing to wait for; a granted one would have ended the agent long before.
plain_kill_refused() {
    as_user kill -TERM "$agent_before"
    sleep 3
    in_root kill -0 "$agent_before"
}
check "a plain kill from the user is refused" plain_kill_refused

# --- an upgrade: the running agent relaunches the new build, which connects to the restarted daemon --------------
upgraded_at=$(date +%s)
check "apt installs the newer build over the running one" install_package --reinstall "$second"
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

# --- nothing left behind ---------------------------------------------------------------------------------------
agent_runs() { in_root pgrep --full '^/opt/vantrel/VantrelDesktopAgent'; }
# Lists what is left: the package's files and folders (folders that the machine had before or that another
# package owns stay), the daemon's state and sockets, the units' links and enablement records, every user's
# agent files, any other path named after the product, the tunnel's link, rules and routes,
# systemd-resolved's link and running agents.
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
no_agent_runs() { ! agent_runs; }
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

# --- install again, then purge ---------------------------------------------------------------------------------
check "apt installs the package again" install_package "$first"
check "the agent starts again and connects" start_agent
check "apt purge removes the package" in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vantrel-desktop-agent
wait_until 30 no_agent_runs || true
check "nothing is left behind after apt purge" none_listed left_behind

finished=$(date +%s)
echo "install test: $passed passed, $failures failed in $((finished - started)) s (build and package" \
    "$((packaged - started)) s, root $((rooted - packaged)) s, boot $((booted - rooted)) s, checks $((finished - booted)) s)"
if [ "$failures" -gt 0 ]; then
    echo "--- daemon"
    daemon_log | tail -n 60 || true
    echo "--- agent"
    in_root journalctl --quiet --no-pager -o cat --user-unit=ai.vantrel.desktop-agent.service | tail -n 60 || true
    exit 1
fi
