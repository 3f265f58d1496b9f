#!/usr/bin/env bash
# The file browser in a real window under a virtual display with a window
# manager: xdotool drags a library row onto a folder row, then renames that
# folder through its context menu and the text dialog. The library moves on
# disk, its database row follows, and the tree shows it there.
#
#   browser_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
log="$SCRATCH/browser.log"
lib="$SCRATCH/Libraries"
mkdir -p "$lib/Pads" "$lib/Strings.obbundle"
echo x > "$lib/Pads/Soft.obpreset"
echo x > "$lib/Lead.obpreset"
echo x > "$lib/Strings.obbundle/Violins.obpreset"
echo '<OmbrellophoneLibraryInfo name="Strings"/>' > "$lib/Strings.obbundle/OBLibraryInfo.xml"

"$SHOT" --browser-window "$lib" --db "$SCRATCH/SampleLibrary.db" --size 600x400 >"$log" 2>&1 &
pid=$!
win=$(find_window '^ob-ui-shot browser$' "$pid")
if [ -z "$win" ]; then echo "FAIL: no window appeared"; cat "$log"; exit 1; fi
for _ in $(seq 1 50); do grep -q "^window shown" "$log" && break; sleep 0.1; done
# The first window found may be replaced while the window settles.
win=$(find_window '^ob-ui-shot browser$' "$pid")
# Keys go to the focused window: wait for the focus where the session can.
focus() { focus_window "$win" 2>/dev/null || xdotool windowactivate --sync "$win" 2>/dev/null || true; }
focus
sleep 0.5

# "row PATH at X Y W H": the middle of a row's name.
centre() { sed -n "s/^row $1 at //p" "$log" | { read -r x y w h; echo "$((x + 60)) $((y + h / 2))"; }; }
read -r sx sy < <(centre 'Strings\.obbundle')
read -r px py < <(centre 'Pads')
if [ -z "${sx:-}" ] || [ -z "${px:-}" ]; then echo "FAIL: no row geometry"; cat "$log"; exit 1; fi

# wait_for PREFIX TEXT: the last line with the prefix becomes TEXT.
wait_for() {
    for _ in $(seq 1 50); do [ "$(grep "^$1" "$log" | tail -n 1)" = "$1$2" ] && return 0; sleep 0.1; done
    fail "last \"$1\" line is \"$(grep "^$1" "$log" | tail -n 1)\", wanted \"$1$2\""
    return 1
}

# Drag the library onto the (closed) folder, in small steps as a hand does.
xdotool mousemove --window "$win" "$sx" "$sy"; sleep 0.2
xdotool mousedown 1; sleep 0.2
for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$win" "$sx" $((sy + (py - sy) * i / 8)); sleep 0.1
done
sleep 0.2
xdotool mouseup 1; sleep 0.3

wait_for "libraries: " "Strings=Pads/Strings.obbundle"
wait_for "tree: " "Pads|Lead.obpreset"
# Opened, the folder lists the library.
xdotool mousemove --window "$win" "$px" "$py"; sleep 0.2
xdotool click --repeat 2 --delay 80 1; sleep 0.3
wait_for "tree: " "Pads|Pads/Soft.obpreset|Pads/Strings.obbundle|Lead.obpreset"
[ -f "$lib/Pads/Strings.obbundle/Violins.obpreset" ] || fail "the library is not in Pads on disk"
[ -e "$lib/Strings.obbundle" ] && fail "the library is still at the top level"

# Rename the folder: its context menu, "Rename Folder...", then the dialog.
xdotool mousemove --window "$win" "$px" "$py"; sleep 0.2
xdotool click 3; sleep 0.5
xdotool key Down; sleep 0.2
xdotool key Return; sleep 0.5
focus
xdotool key ctrl+a; sleep 0.1
xdotool type --delay 50 "Keys"; sleep 0.2
xdotool key Return; sleep 0.3

wait_for "tree: " "Keys|Lead.obpreset"
wait_for "libraries: " "Strings=Keys/Strings.obbundle"
[ -f "$lib/Keys/Strings.obbundle/Violins.obpreset" ] || fail "the folder was not renamed on disk"
[ -e "$lib/Pads" ] && fail "the old folder is still there"

wmctrl -i -c "$win" 2>/dev/null || kill "$pid"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { fail "the tool did not quit with its window"; kill -9 "$pid"; }
wait "$pid" 2>/dev/null

[ "$failures" -eq 0 ] || cat "$log"
[ "$failures" -eq 0 ] && echo "browser window: all passed"
exit "$failures"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
