# Shell helpers for the scripts that drive a real window; window_session.sh
# sources this file on the virtual display's side and exports every function
# to the command it runs. Not run on its own.
#
# A script keeps its state in a few variables the helpers share:
#   failures  the count of failed checks (fail adds one)
#   log       the tool's output file (start_tool sets it)
#   pid, win  the tool's process and window (start_tool sets them)
#
# Every wait polls instead of sleeping a fixed time and gives up after
# $OB_WAIT_TENTHS tenths of a second (default 600: a machine busy with other
# tests can take many seconds for one step), or at once when the tool ended.

# fail MESSAGE: counts one failed check.
fail() { echo "FAIL: $*"; failures=$(( ${failures:-0} + 1 )); }

# find_window TITLE-REGEX PID: prints the id of the first window whose title
# matches, waiting while PID runs.
find_window() {
    local title="$1" pid="$2" win
    for _ in $(seq 1 "${OB_WAIT_TENTHS:-600}"); do
        win=$(xdotool search --name "$title" 2>/dev/null | head -n 1)
        if [ -n "$win" ]; then echo "$win"; return 0; fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# focus_window WIN: activates the window and waits until the X server really
# gives it the input focus (typed keys go to the focused window, so a test
# that types before that loses its keys on a loaded machine).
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

# close_window WIN PID: closes the window as its close button would and
# waits up to 20 s for PID to end, asking again every 5 s (a loaded machine
# can drop the first request while a menu is open); kills it and fails when
# it does not end.
close_window() {
    local win="$1" pid="$2" i
    wmctrl -i -c "$win" 2>/dev/null || kill "$pid"
    for i in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || break
        [ $((i % 50)) -eq 0 ] && { wmctrl -i -c "$win" 2>/dev/null || kill "$pid"; }
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid"; wait "$pid" 2>/dev/null; return 1; fi
    wait "$pid" 2>/dev/null
    return 0
}

# short_wav FILE: 0.1 s of silence (2,176 frames, 16-bit mono, 44.1 kHz),
# enough for a sample's region and waveform to show.
short_wav() {
    printf 'RIFF\x24\x11\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\x00\x11\x00\x00' >"$1"
    head -c 4352 /dev/zero >>"$1"
}

# skip_first_run: settings in which the welcome was seen and the library
# folder ($SCRATCH/library) exists, so no first-run dialog opens.
skip_first_run() {
    mkdir -p "$SCRATCH/library" "$XDG_CONFIG_HOME/Quorvane/Ombrellophone"
    cat >"$XDG_CONFIG_HOME/Quorvane/Ombrellophone/Ombrellophone.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="welcomeScreenAlreadyShown" val="1"/>
  <VALUE name="sampleLibraryDirectory" val="$SCRATCH/library"/>
</PROPERTIES>
XML
}

# ensure_window_manager: starts the window manager again when it is no
# longer there (seen once on a loaded machine between two tools of one
# session), and waits until it has taken the screen: without it a JUCE
# window fails with an X error.
ensure_window_manager() {
    wmctrl -m >/dev/null 2>&1 && return 0
    echo "the window manager is gone: started again"
    # shellcheck disable=SC2086 # the options are words (window_session.sh)
    openbox ${OB_WM_OPTIONS:-} >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
        wmctrl -m >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# start_tool LOG TITLE-REGEX COMMAND [ARGS...]: starts the tool in the
# background with its output in LOG and waits for its window; sets log,
# pid, win and title. Fails (and shows the output) when no window appears.
start_tool() {
    log="$1"; title="$2"; shift 2
    ensure_window_manager || fail "no window manager took the screen"
    "$@" >"$log" 2>&1 &
    pid=$!
    win=$(find_window "$title" "$pid")
    if [ -z "$win" ]; then fail "no window \"$title\" appeared"; cat "$log"; return 1; fi
    return 0
}

# stop_tool: closes the tool's window; the tool must end with it.
stop_tool() { close_window "$win" "$pid" || fail "the tool did not quit with its window"; }

# settle_window [LINE]: waits for the tool's LINE (default "window shown"),
# then asks again for the window: the first one found may be one the
# framework replaces while it starts (a window whose title bar or resizing
# is set after it was made gets a new native window, and the search can
# catch the one about to go). Every tool window is looked up this way.
settle_window() {
    wait_for "${1:-window shown}" || return 1
    win=$(find_window "$title" "$pid")
}

# waiting CONDITION...: runs the condition every tenth of a second until it
# holds (0), the tool ends, or the time is up (1).
waiting() {
    for _ in $(seq 1 "${OB_WAIT_TENTHS:-600}"); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || { "$@"; return; }
        sleep 0.1
    done
    return 1
}

# count_lines LINE, count_matches REGEX: how many lines of the tool's output
# are LINE, or match the extended regex.
count_lines() { grep -cxF -- "$1" "$log"; }
count_matches() { grep -cE -- "$1" "$log"; }
_has_lines() { [ "$(count_lines "$1")" -ge "$2" ]; }
_has_matches() { [ "$(count_matches "$1")" -ge "$2" ]; }
# last_with PREFIX: the tool's last line that starts with PREFIX.
last_with() { awk -v p="$1" 'index($0, p) == 1' "$log" | tail -n 1; }
_last_is() { [ "$(last_with "$1")" = "$1$2" ]; }

# wait_for LINE [COUNT]: the tool's output holds the line (a fixed string)
# COUNT times (default 1).
wait_for() {
    waiting _has_lines "$1" "${2:-1}" && return 0
    fail "no \"$1\" (x${2:-1}) in the output"; return 1
}

# wait_match REGEX [COUNT]: COUNT lines (default 1) match the extended regex.
wait_match() {
    waiting _has_matches "$1" "${2:-1}" && return 0
    fail "no line matching \"$1\" (x${2:-1}) in the output"; return 1
}

# wait_last PREFIX TEXT: the last line that starts with PREFIX becomes
# PREFIX followed by TEXT (for a state the tool prints on every change).
wait_last() {
    waiting _last_is "$1" "$2" && return 0
    fail "last \"$1\" line is \"$(last_with "$1")\", wanted \"$1$2\""
    return 1
}

# locate WHAT: sets pos to "X Y" of the last "WHAT at X Y" line (window
# coordinates), waiting for one. WHAT is an extended regex.
_find_pos() {
    local line
    line=$(grep -E -- "^$1 at -?[0-9]+ -?[0-9]+$" "$log" | tail -n 1)
    [ -n "$line" ] && pos="${line##* at }"
}
locate() {
    pos=""
    waiting _find_pos "$1" && return 0
    fail "no position of \"$1\" in the output"; return 1
}

# geometry WHAT: sets x y w h from the last "WHAT at X Y W H" line.
_find_box() {
    local line
    line=$(grep -E -- "^$1 at -?[0-9]+ -?[0-9]+ [0-9]+ [0-9]+$" "$log" | tail -n 1)
    [ -n "$line" ] && read -r x y w h <<<"${line##* at }"
}
geometry() {
    waiting _find_box "$1" && return 0
    fail "no geometry of \"$1\" in the output"; return 1
}

# nudge: now and then the program hears of a press only with the next event
# from the display (as traced in the standalone: the X library had read the
# press ahead into its queue while the program waited for a reply; the
# standalone looks into that queue itself, the tool windows do not); a
# one-pixel move after a click brings it.
nudge() { xdotool sleep 0.1 mousemove_relative -- 0 1 sleep 0.1 mousemove_relative -- 0 -1; }

# click_at X Y [COUNT]: clicks (COUNT times) at a point of the tool's window.
click_at() {
    xdotool mousemove --window "$win" "$1" "$2" sleep 0.2 click --repeat "${3:-1}" --delay 120 1
    nudge
}

# click_on WHAT [COUNT]: clicks where the last "WHAT at X Y" line says.
click_on() {
    locate "$1" || return 1
    # shellcheck disable=SC2086
    click_at $pos "${2:-1}"
}

# drag_from X Y TO-X TO-Y [STEPS [PAUSE]]: a left-button drag in STEPS small
# moves (default 8) PAUSE seconds apart (default 0.12), as a hand does.
drag_from() {
    local fx="$1" fy="$2" tx="$3" ty="$4" steps="${5:-8}" pause="${6:-0.12}" i
    xdotool mousemove --window "$win" "$fx" "$fy"; sleep 0.2
    xdotool mousedown 1; sleep 0.2
    for i in $(seq 1 "$steps"); do
        xdotool mousemove --window "$win" $((fx + (tx - fx) * i / steps)) $((fy + (ty - fy) * i / steps)); sleep "$pause"
    done
    sleep 0.2
    xdotool mouseup 1; sleep 0.3
}

# start_store_service [OPTION...]: starts the store service of our own
# ($SERVER, ob-store-server) with the demo account and OPTIONs, keeping its
# files in $SCRATCH/service; waits until it is ready and exports the
# addresses it prints (OB_STORE_URL, OB_SITE_URL, OB_STORE_CA_FILE); sets
# service (its process). The service stops when its standard input closes,
# so it never outlives the session; stop_store_service closes it and waits.
start_store_service() {
    mkdir -p "$SCRATCH/service"
    mkfifo "$SCRATCH/service/keep-alive"
    "$SERVER" --folder "$SCRATCH/service" --demo-account demo@ombrellophone.test demo-password "$@" \
        <"$SCRATCH/service/keep-alive" >"$SCRATCH/service/out" 2>&1 &
    service=$!
    exec 3>"$SCRATCH/service/keep-alive"
    for _ in $(seq 1 100); do grep -qx ready "$SCRATCH/service/out" && break; sleep 0.1; done
    grep -qx ready "$SCRATCH/service/out" || { fail "the store service did not start"; cat "$SCRATCH/service/out"; exit 1; }
    local name value
    while IFS='=' read -r name value; do
        case "$name" in OB_STORE_URL|OB_SITE_URL|OB_STORE_CA_FILE) export "$name=$value" ;; esac
    done <"$SCRATCH/service/out"
}

stop_store_service() { exec 3>&-; wait "$service" 2>/dev/null; }

# finish NAME: the script's end; shows the tool's output when a check
# failed, says NAME passed otherwise, and exits with the failure count.
finish() {
    if [ "${failures:-0}" -eq 0 ]; then
        echo "$1: all passed"
    elif [ -n "${log:-}" ] && [ -f "$log" ]; then
        echo "--- output of the tool ($log)"; cat "$log"
    fi
    exit "${failures:-0}"
}
