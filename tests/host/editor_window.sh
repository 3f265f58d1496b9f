#!/usr/bin/env bash
# The whole editor in a real window under a virtual display with a window
# manager: ob-ui-shot --editor keeps it open until the window is closed and
# prints the editor's size and the dialogs on its stack as they change.
# xdotool resizes the window (the preset's aspect ratio holds), presses F11
# (the XML viewer comes up, Escape closes it) and Ctrl+O (the chooser is
# asked); import -window captures the window for a comparison with the
# headless golden picture of the same editor. The main view takes the keys
# by itself when the window becomes active, and keeps them after a value is
# typed into VOLUME.
#
#   editor_window.sh OB-UI-SHOT GOLDEN-FOLDER SCRATCH
set -u
shot="$1"
golden="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0

# No first-run dialogs: the welcome was seen, the library folder exists.
skip_first_run

# The preset of the headless golden "editor-main" (it has no samples, so
# nothing is missing when the window checks it).
preset="$SCRATCH/Golden Preset.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><ui width="812" height="375" bgColor="FF2A3340"><tab name="main"><labeled-knob x="40" y="40" width="90" label="Attack" type="float" minValue="0" maxValue="1" value="0.3"/></tab></ui><groups volume="-6dB" globalTuning="2"/></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --preset "$preset" --window --record-choosers || finish "editor window"
settle_window || finish "editor window"
focus_window "$win" || fail "the window never got the input focus"
wait_for "editor has the focus"
wait_for "size 812x375"
wait_for "modals [0] "

# The window as the user sees it, against the headless picture. The mouse
# is parked outside, so no hover shows.
xdotool mousemove 1270 790
sleep 0.5
capture="$SCRATCH/window.png"
if import -window "$win" "$capture" 2>"$SCRATCH/import.log"; then
    "$SHOT" --compare "$capture" "$GOLDEN/editor-main.png" --tolerance 8 --diff "$SCRATCH/window.diff.png" \
        || fail "the window differs from the golden editor-main.png (see $SCRATCH)"
else
    fail "import could not capture the window"; cat "$SCRATCH/import.log"
fi

# A resize by the window manager keeps the preset's ratio (812 / 375).
# (The first size line, 812x375, is no answer: wait for another.)
# A window manager busy on a loaded machine can lose the request, or the
# editor's own first layout can still be on its way and answer it with the
# preset's size: the request is made again every few seconds, as a user
# drags again, until the editor takes a new size.
tries=0
_resized() {
    local l
    l=$(grep -E "^size " "$log" | tail -n 1)
    [ -n "$l" ] && [ "$l" != "size 812x375" ] && return 0
    [ $((tries++ % 50)) -eq 0 ] && xdotool windowsize "$win" 1100 700
    return 1
}
waiting _resized || fail "no new size after the resize"
sleep 0.5
last=$(grep -E "^size " "$log" | tail -n 1 | cut -d' ' -f2)
w=${last%x*}; h=${last#*x}
awk -v w="$w" -v h="$h" 'BEGIN { r = w / h; exit !(r > 2.155 && r < 2.175) }' \
    || fail "after the resize the editor is ${w}x${h}, not in the ratio 812:375"
[ "$w" != 812 ] || fail "the window did not resize"

# F11 brings the XML viewer up alone; Escape closes it.
xdotool key F11
wait_for "modals [1] OBCodeViewerModal"
xdotool key Escape
wait_for "modals [0] " 2

# Ctrl+O asks the chooser for a preset, library, bundle or archive.
xdotool key ctrl+o
wait_match "^chooser: Select a preset file\.\.\. \*"

# A value typed into VOLUME closes its text field; the computer keyboard
# still plays afterwards (the field must not leave the focus on nothing).
click_on "volume"
sleep 0.3
xdotool type --delay 60 -- "-3"
xdotool key Return
wait_for "editor has the focus" 2
wait_for "volume -3.00 dB"
xdotool key a
wait_for "note on 72"

# A double-click on the value returns it to 0 dB (its first click opens the
# text editor, which takes the second), and the keys still play.
locate "volume"
xdotool mousemove --window "$win" $pos sleep 0.2 click --repeat 2 --delay 80 1
wait_for "volume 0.00 dB"
wait_for "editor has the focus" 3
xdotool key s
wait_for "note on 74"

# Closing the window ends the tool.
stop_tool

# A click on an empty part of a panel with a button leaves the keys with the
# main view (the framework would give them to the button, and Return would
# press it).
buttons="$SCRATCH/Button Preset.obpreset"
cat >"$buttons" <<'XML'
<Ombrellophone><ui width="812" height="375"><tab><button x="10" y="10" width="100" height="30" style="text"><state name="A"/><state name="B"/></button></tab></ui></Ombrellophone>
XML
start_tool "$SCRATCH/buttons.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$buttons" --window || finish "editor window"
settle_window || finish "editor window"
focus_window "$win" || fail "the window never got the input focus"
wait_for "editor has the focus"
# (The window's first activation may move the focus about on a loaded
# machine: only what the click does counts.)
sleep 0.5
lost_before=$(count_lines "editor lost the focus")
click_at 400 200
xdotool key a
wait_for "note on 72"
sleep 0.3
[ "$(count_lines "editor lost the focus")" -eq "$lost_before" ] || fail "a click on the empty panel took the focus from the main view"
stop_tool
finish "editor window"
INNER
)
SHOT="$shot" GOLDEN="$golden" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
