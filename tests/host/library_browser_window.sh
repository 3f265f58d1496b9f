#!/usr/bin/env bash
# The library browser in a real window under a virtual display with a
# window manager: BROWSE, the "FILE BROWSER" tab and a double-click on a
# preset row, clicked with xdotool, load the preset and return to the main
# view, whose name box shows it; a click on the star flips the preset's
# favourite in the library database and opens no preset menu, a click on the
# name opens it. The tool prints where things are and what changes.
#
#   library_browser_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The sample-library folder: a loose preset and a library of two.
lib="$SCRATCH/Libraries"
mkdir -p "$lib/Strings"
preset='<Ombrellophone><groups><group/></groups></Ombrellophone>'
echo "$preset" >"$lib/Lead.obpreset"
echo '<OmbrellophoneLibraryInfo name="Strings"/>' >"$lib/Strings/OBLibraryInfo.xml"
echo "$preset" >"$lib/Strings/Cellos.obpreset"
echo "$preset" >"$lib/Strings/Violins.obpreset"

log="$SCRATCH/window.log"
"$SHOT" --library-browser "$lib" --window >"$log" 2>&1 &
pid=$!

# Waits until the output holds the line (a fixed string); a machine busy
# with other tests can take many seconds for a step.
wait_for() {
    for _ in $(seq 1 600); do
        grep -qxF -- "$1" "$log" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "no \"$1\" in the output"; return 1
}

# Sets pos to "X Y" of the last "WHAT at X Y" line, waiting for one.
locate() {
    local line
    pos=""
    for _ in $(seq 1 600); do
        line=$(grep -E -- "^$1 at [0-9-]+ [0-9-]+$" "$log" | tail -n 1)
        if [ -n "$line" ]; then pos="${line##* at }"; return 0; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "no position of \"$1\" in the output"; return 1
}

# Clicks (COUNT times) where the last "WHAT at X Y" line says.
click_on() { # WHAT [COUNT]
    locate "$1" || return 1
    # shellcheck disable=SC2086
    xdotool mousemove --window "$win" $pos sleep 0.2 click --repeat "${2:-1}" --delay 120 1
    # Now and then the program hears of a press only with the next event
    # from the display: a one-pixel move after the click brings it.
    xdotool sleep 0.1 mousemove_relative -- 0 1 sleep 0.1 mousemove_relative -- 0 -1
}

win=$(find_window '^ob-ui-shot library-browser$' "$pid")
if [ -z "$win" ]; then echo "FAIL: no window appeared"; cat "$log"; exit 1; fi
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"

run() {
    wait_for "ready" || return
    click_on "browse" || return
    wait_for "view 2" || return
    click_on "tab FILE BROWSER" || return
    wait_for "current tab: FILE BROWSER" || return
    click_on "opener Strings" || return
    click_on "row Cellos.obpreset" 2 || return

    wait_for "view 1" || return
    wait_for "current preset: Cellos.obpreset"
    wait_for "name box: Cellos"
    wait_for "name button enabled: 1"
    wait_for "favourite in database: 0"

    click_on "star" || return
    wait_for "favourite in database: 1"
    click_on "star" || return
    sleep 0.5
    [ "$(grep -cxF "favourite in database: 0" "$log")" -ge 2 ] || fail "the second star click did not flip the row back"
    grep -qxF "preset menu opened" "$log" && fail "a star click opened the preset menu"

    click_on "name button" || return
    wait_for "preset menu opened"
    grep -qxF "message shown" "$log" && fail "a message was shown"
}
run

wmctrl -i -c "$win"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "the tool did not quit with its window"; kill -9 "$pid"; fi
wait "$pid" 2>/dev/null

if [ "$failures" -eq 0 ]; then echo "library browser window: all passed"; else cat "$log"; fi
exit "$failures"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
