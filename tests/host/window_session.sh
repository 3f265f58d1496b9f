#!/usr/bin/env bash
# Runs a command on a virtual display with a window manager (on a bare Xvfb
# JUCE windows fail with an X error), with HOME, XDG_CONFIG_HOME and TMPDIR
# in a fresh scratch folder (also given to the command as $SCRATCH).
#
#   window_session.sh SCRATCH COMMAND [ARGS...]
#
# A bash command can call find_window TITLE-REGEX PID: prints the id of the
# first window whose title matches, waiting up to 30 s while PID runs; and
# focus_window WIN: activates the window and waits until the X server really
# gives it the input focus (typed keys go to the focused window, so a test
# that types before that loses its keys on a loaded machine).
# close_window WIN PID (false when PID did not end with its window).
set -u
scratch="$1"; shift
rm -rf "$scratch"; mkdir -p "$scratch/config" "$scratch/tmp"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch/tmp" SCRATCH="$scratch"

# xvfb-run is a POSIX shell script, which drops exported bash functions: the
# helper is defined on the far side of it.
exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    find_window() {
        local title="$1" pid="$2" win
        for _ in $(seq 1 300); do
            win=$(xdotool search --name "$title" 2>/dev/null | head -n 1)
            if [ -n "$win" ]; then echo "$win"; return 0; fi
            kill -0 "$pid" 2>/dev/null || return 1
            sleep 0.1
        done
        return 1
    }
    export -f find_window

    focus_window() {
        local win="$1" focused
        for _ in $(seq 1 100); do
            xdotool windowactivate --sync "$win" >/dev/null 2>&1 \
                || xdotool windowfocus --sync "$win" >/dev/null 2>&1
            focused=$(xdotool getwindowfocus 2>/dev/null)
            [ "$focused" = "$win" ] && return 0
            sleep 0.1
        done
        echo "window $win never got the input focus (focus is on ${focused:-none})"
        return 1
    }
    export -f focus_window
    # close_window WIN PID: closes the window as its close button would and
    # waits up to 5 s for PID to end; kills it and fails when it does not.
    close_window() {
        local win="$1" pid="$2"
        wmctrl -i -c "$win" 2>/dev/null || kill "$pid"
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; wait "$pid" 2>/dev/null; return 1; fi
        wait "$pid" 2>/dev/null
        return 0
    }
    export -f close_window

    openbox >/dev/null 2>&1 &
    wm=$!
    # Until the window manager has taken the screen, a new window is neither
    # framed nor focusable: wait for it rather than for a fixed time.
    for _ in $(seq 1 300); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.1
    done
    "$@"
    rc=$?
    kill "$wm" 2>/dev/null
    exit "$rc"' window-session "$@"
