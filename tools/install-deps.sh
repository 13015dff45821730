#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Idempotent and non-interactive:
# `apt-get update` runs once, and only when something is missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ lld pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-httpserver-dev qcoro-qt6-dev
    libsecret-1-dev libsystemd-dev libmnl-dev librsvg2-dev libmd4c-dev libxcb1-dev
    # fonts and icons embedded as resources (copied into resources/ with their licences)
    fonts-sora fonts-inter bootstrap-icons
    # tests, fuzzing and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev clang-14 libfuzzer-14-dev libclang-rt-14-dev dpkg-dev
    dbus dbus-x11 gnome-keyring libsecret-tools
    dnsutils dnsperf unbound dnsmasq-base iproute2 procps util-linux
    xvfb xauth
    # the run command: the device-code link, a tray host on the virtual display and its screenshot
    curl jq trayer xdotool imagemagick qt6-qpa-plugins
    # the install test: a Debian 12 root, booted in a container; the package's lint and hardening checks
    debootstrap systemd-container lintian devscripts
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
