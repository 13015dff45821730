#!/bin/sh
# Removes what the Vantrel desktop agent leaves outside one user's reach: the machine-wide launch agent,
# every user's agent files and every user's running launch agent. Runs as root, directly or through pkexec,
# and takes no arguments. VANTREL_ROOT prefixes every path; when it is set, no running service is touched.
ROOT="${VANTREL_ROOT:-}"
UNIT="ai.vantrel.desktop-agent.service"

# BEGIN agent paths: under each home folder, then for the machine (the agent's own table; a test keeps both equal)
USER_PATHS="
.config/systemd/user/ai.vantrel.desktop-agent.service
.config/systemd/user/graphical-session.target.wants/ai.vantrel.desktop-agent.service
.config/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop
.local/share/vantrel
.config/vantrel
"
MACHINE_PATHS="
/etc/systemd/user/ai.vantrel.desktop-agent.service
/etc/systemd/user/graphical-session.target.wants/ai.vantrel.desktop-agent.service
"
# END agent paths

# Succeeds when every folder from BASE down to the parent of BASE/RELATIVE exists and none is a symlink: a
# user could point one of their own folders anywhere.
real_folders() {
    base=$1
    rest=${2%/*}
    [ "$rest" = "$2" ] && return 0
    IFS=/
    for part in $rest; do
        base=$base/$part
        if [ -L "$base" ] || [ ! -d "$base" ]; then
            unset IFS
            return 1
        fi
    done
    unset IFS
    return 0
}

# remove_as UID GID PATH: removes PATH (a symlink itself, never its target) with the owner's own rights.
remove_as() {
    if [ "$1" -eq 0 ]; then
        rm -rf -- "$3"
    else
        setpriv --reuid="$1" --regid="$2" --clear-groups -- rm -rf -- "$3"
    fi
}

for path in $MACHINE_PATHS; do
    real_folders "$ROOT" "${path#/}" && rm -f -- "$ROOT$path"
done

for home in "$ROOT"/home/*; do
    [ -d "$home" ] && [ ! -L "$home" ] || continue
    owner=$(stat -c %u "$home")
    group=$(stat -c %g "$home")
    for relative in $USER_PATHS; do
        real_folders "$home" "$relative" && remove_as "$owner" "$group" "$home/$relative"
    done
done

if [ -z "$ROOT" ]; then
    for user in $(loginctl list-users --no-legend 2>/dev/null | awk '{print $2}'); do
        systemctl --user --machine="$user@" stop --no-block "$UNIT" >/dev/null 2>&1
    done
fi
exit 0
