#!/bin/sh
# Removes what the Vantrel desktop agent leaves outside one user's reach and outside the package: every
# user's agent files and the agent's folder in each user's runtime folder. The package's own files are the
# package manager's, and the agents were stopped when the package was removed. Purging the package runs it as
# root (postrm carries it); it takes no arguments. VANTREL_ROOT prefixes every path.
ROOT="${VANTREL_ROOT:-}"

# BEGIN agent paths: under each home folder (the agent's own table; a test keeps both equal)
USER_PATHS="
.config/systemd/user/ai.vantrel.desktop-agent.service
.config/systemd/user/graphical-session.target.wants/ai.vantrel.desktop-agent.service
.config/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop
.local/share/vantrel
.config/vantrel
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

for home in "$ROOT"/home/*; do
    [ -d "$home" ] && [ ! -L "$home" ] || continue
    owner=$(stat -c %u "$home")
    group=$(stat -c %g "$home")
    for relative in $USER_PATHS; do
        real_folders "$home" "$relative" && remove_as "$owner" "$group" "$home/$relative"
    done
done

# Each session would empty its runtime folder only at logout.
for runtime in "$ROOT"/run/user/*; do
    [ -d "$runtime" ] && [ ! -L "$runtime" ] || continue
    remove_as "$(stat -c %u "$runtime")" "$(stat -c %g "$runtime")" "$runtime/vantrel"
done

exit 0
