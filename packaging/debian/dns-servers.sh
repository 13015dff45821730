# The machine's DNS servers, kept when systemd-resolved arrives with this package. On its first install,
# systemd-resolved's package saves /etc/resolv.conf and links it to the resolver's stub; a network manager then
# hands the resolver each network's servers. Where none does, the resolver has no server at all and every
# ordinary name fails: keep_dns_servers gives it the servers and search domains of the saved file, in a drop-in
# of this package's own, and restarts it. forget_dns_servers removes the drop-in and, while the switch still
# stands as it was made, puts the saved resolv.conf back. Embedded in the maintainer scripts when the package is
# built; every path is under DPKG_ROOT, and without a running systemd no service is touched.

vantrel_dns_dropin="${DPKG_ROOT:-}/etc/systemd/resolved.conf.d/vantrel-desktop-agent.conf"
vantrel_resolv_conf="${DPKG_ROOT:-}/etc/resolv.conf"
vantrel_saved_resolv_conf="${DPKG_ROOT:-}/etc/.resolv.conf.systemd-resolved.bak"

# resolv.conf is the link to the resolver's stub that systemd-resolved's package makes, and the file it
# replaced is saved beside it.
resolver_took_resolv_conf() {
    [ -L "$vantrel_resolv_conf" ] && [ -f "$vantrel_saved_resolv_conf" ] || return 1
    case "$(readlink "$vantrel_resolv_conf")" in
    ../run/systemd/resolve/stub-resolv.conf | /run/systemd/resolve/stub-resolv.conf) return 0 ;;
    esac
    return 1
}

# NetworkManager, systemd-networkd or ConnMan hands the resolver the servers of each network.
network_manager_feeds_resolver() {
    for unit in NetworkManager.service systemd-networkd.service connman.service; do
        if systemctl --quiet ${DPKG_ROOT:+--root="$DPKG_ROOT"} is-enabled "$unit" 2>/dev/null; then
            return 0
        fi
        if [ -z "${DPKG_ROOT:-}" ] && systemctl --quiet is-active "$unit" 2>/dev/null; then
            return 0
        fi
    done
    return 1
}

# The resolver's own configuration names servers, fallback servers included.
resolver_has_servers() {
    for file in "${DPKG_ROOT:-}/etc/systemd/resolved.conf" "${DPKG_ROOT:-}"/etc/systemd/resolved.conf.d/*.conf \
        "${DPKG_ROOT:-}"/run/systemd/resolved.conf.d/*.conf "${DPKG_ROOT:-}"/usr/local/lib/systemd/resolved.conf.d/*.conf \
        "${DPKG_ROOT:-}"/usr/lib/systemd/resolved.conf.d/*.conf; do
        [ -f "$file" ] || continue
        if grep -Eq '^[[:space:]]*(DNS|FallbackDNS)[[:space:]]*=[[:space:]]*[^[:space:]]' "$file"; then
            return 0
        fi
    done
    return 1
}

# The saved resolv.conf as the resolver's settings: its servers (the resolver's own stub addresses left out)
# and its search domains (the last "search" or "domain" line, as the C library reads them). Nothing when it
# names no server.
saved_dns_settings() {
    awk '
        $1 == "nameserver" && NF >= 2 && $2 != "127.0.0.53" && $2 != "127.0.0.54" { servers = servers " " $2 }
        ($1 == "search" || $1 == "domain") { domains = ""; for (i = 2; i <= NF; i++) domains = domains " " $i }
        END {
            if (servers == "") exit
            print "DNS=" substr(servers, 2)
            if (domains != "") print "Domains=" substr(domains, 2)
        }
    ' "$vantrel_saved_resolv_conf"
}

restart_resolver() {
    if [ -z "${DPKG_ROOT:-}" ] && [ -d /run/systemd/system ]; then
        deb-systemd-invoke restart systemd-resolved.service >/dev/null 2>&1 || true
    fi
}

keep_dns_servers() {
    if [ -e "$vantrel_dns_dropin" ] || ! resolver_took_resolv_conf || network_manager_feeds_resolver \
        || resolver_has_servers; then
        return 0
    fi
    vantrel_dns_settings=$(saved_dns_settings) || return 0
    [ -n "$vantrel_dns_settings" ] || return 0
    # A machine that cannot take the drop-in stays as systemd-resolved left it; the package still installs.
    mkdir -p "${vantrel_dns_dropin%/*}" && printf '%s\n' \
        "# The servers this machine used before systemd-resolved arrived with vantrel-desktop-agent, from" \
        "# /etc/.resolv.conf.systemd-resolved.bak. Purging the package removes this file." \
        "[Resolve]" "$vantrel_dns_settings" >"$vantrel_dns_dropin" || return 0
    restart_resolver
}

forget_dns_servers() {
    [ -e "$vantrel_dns_dropin" ] || return 0
    rm -f "$vantrel_dns_dropin"
    if resolver_took_resolv_conf; then
        mv -f "$vantrel_saved_resolv_conf" "$vantrel_resolv_conf" || true
    fi
    restart_resolver
}
