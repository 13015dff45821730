# Sourced by the tools' scripts. Stops the given processes (ones the script started, by id), newest first,
# each given five seconds to end by itself before it is killed, so that a daemon can take its settings down.
stop_processes() {
    local i pid
    for ((i = $#; i >= 1; i--)); do
        pid=${!i}
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
