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
lib="$SCRATCH/Libraries"
mkdir -p "$lib/Pads" "$lib/Strings.obbundle"
echo x > "$lib/Pads/Soft.obpreset"
echo x > "$lib/Lead.obpreset"
echo x > "$lib/Strings.obbundle/Violins.obpreset"
echo '<OmbrellophoneLibraryInfo name="Strings"/>' > "$lib/Strings.obbundle/OBLibraryInfo.xml"

start_tool "$SCRATCH/browser.log" '^ob-ui-shot browser$' \
    "$SHOT" --browser-window "$lib" --db "$SCRATCH/SampleLibrary.db" --size 600x400 || finish "browser window"
settle_window
# Keys go to the focused window: wait for the focus where the session can.
focus() { focus_window "$win" 2>/dev/null || xdotool windowactivate --sync "$win" 2>/dev/null || true; }
focus

# "row PATH at X Y W H": the middle of a row's name.
centre() { geometry "row $1" && echo "$((x + 60)) $((y + h / 2))"; }
read -r sx sy < <(centre 'Strings\.obbundle')
read -r px py < <(centre 'Pads')
if [ -z "${sx:-}" ] || [ -z "${px:-}" ]; then fail "no row geometry"; finish "browser window"; fi

# Drag the library onto the (closed) folder.
drag_from "$sx" "$sy" "$sx" "$py"

wait_last "libraries: " "Strings=Pads/Strings.obbundle"
wait_last "tree: " "Pads|Lead.obpreset"
# Opened, the folder lists the library.
click_at "$px" "$py" 2
wait_last "tree: " "Pads|Pads/Soft.obpreset|Pads/Strings.obbundle|Lead.obpreset"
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

wait_last "tree: " "Keys|Lead.obpreset"
wait_last "libraries: " "Strings=Keys/Strings.obbundle"
[ -f "$lib/Keys/Strings.obbundle/Violins.obpreset" ] || fail "the folder was not renamed on disk"
[ -e "$lib/Pads" ] && fail "the old folder is still there"

stop_tool
finish "browser window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
