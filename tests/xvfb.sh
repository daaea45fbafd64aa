#!/usr/bin/env bash
# One virtual X server for all the cases of one desktop test program.
#   xvfb.sh start STATE_DIR     starts it; the display goes to STATE_DIR
#   xvfb.sh run STATE_DIR CMD   runs CMD on it (on a server of its own when
#                               none was started, as when tests are listed)
#   xvfb.sh stop STATE_DIR      stops it
set -euo pipefail
action=$1
state=$2
shift 2
screen=(-screen 0 1600x1000x24)

case $action in
start)
    "$0" stop "$state"
    mkdir -p "$state"
    # Detached, with no pipe of ctest's held open, so the start returns.
    setsid Xvfb -displayfd 3 "${screen[@]}" -nolisten tcp \
        3>"$state/display" </dev/null >/dev/null 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 100); do
        [[ -s $state/display ]] && exit 0
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    exit 1
    ;;
run)
    if [[ -s $state/display ]]; then
        DISPLAY=:$(tr -d '[:space:]' <"$state/display") exec "$@"
    fi
    exec xvfb-run -a -s "${screen[*]}" "$@"
    ;;
stop)
    if [[ -s $state/pid ]]; then
        kill "$(cat "$state/pid")" 2>/dev/null || true
    fi
    rm -rf "$state"
    ;;
*)
    echo "usage: xvfb.sh start|run|stop STATE_DIR [COMMAND...]" >&2
    exit 2
    ;;
esac
