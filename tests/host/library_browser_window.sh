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

# The sample-library folder: a loose preset and a library of two.
lib="$SCRATCH/Libraries"
mkdir -p "$lib/Strings"
preset='<Ombrellophone><groups><group/></groups></Ombrellophone>'
echo "$preset" >"$lib/Lead.obpreset"
echo '<OmbrellophoneLibraryInfo name="Strings"/>' >"$lib/Strings/OBLibraryInfo.xml"
echo "$preset" >"$lib/Strings/Cellos.obpreset"
echo "$preset" >"$lib/Strings/Violins.obpreset"

start_tool "$SCRATCH/window.log" '^ob-ui-shot library-browser$' \
    "$SHOT" --library-browser "$lib" --window || finish "library browser window"
settle_window ready || finish "library browser window"
focus_window "$win" || fail "the window never got the input focus"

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
    wait_for "favourite in database: 0" 2 || fail "the second star click did not flip the row back"
    grep -qxF "preset menu opened" "$log" && fail "a star click opened the preset menu"

    click_on "name button" || return
    wait_for "preset menu opened"
    grep -qxF "message shown" "$log" && fail "a message was shown"
}
run

stop_tool
finish "library browser window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
