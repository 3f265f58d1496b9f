#!/usr/bin/env bash
# Values typed into the preset editor's fields with two samples selected, in
# a real window under a virtual display with a window manager: the fields
# show the first sample, and a value typed into one goes to both, also the
# value it already shows (Return); Escape, and a box opened and left, write
# nothing. ob-ui-shot --editor prints what the edit bar shows for the first
# selected sample, so the second one is selected alone to read it.
#
#   sample_editor_mixed_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0

skip_first_run
for s in a b; do short_wav "$SCRATCH/$s.wav"; done
preset="$SCRATCH/Mixed.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><groups><group name="One"><sample path="a.wav" rootNote="36" loNote="36" hiNote="47"/><sample path="b.wav" rootNote="48" loNote="48" hiNote="59" loVel="20" hiVel="100"/></group></groups></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$preset" --window || finish "mixed fields window"
settle_window || finish "mixed fields window"
focus_window "$win" || fail "the window never got the input focus"
wait_for "samples 2" || finish "mixed fields window"
sleep 0.5

xdotool key F12
wait_match "^size 1024x768$" || finish "mixed fields window"
_window_settled() { local a; a=$(xdotool getwindowgeometry "$win"); sleep 0.5; [ "$a" = "$(xdotool getwindowgeometry "$win")" ]; }
waiting _window_settled || fail "the window never settled at its new size"
geometry "mapper stage" || finish "mixed fields window"
# region NOTE VELOCITY: clicks the mapper at that note and velocity.
region() { click_at $((x + w * $1 / 128)) $((y + h * (127 - $2) / 127)); }
shown="sample list groups 0 rows 2 table "

# a alone, then both: the fields show a.
region 41 64
wait_last "$shown" "0 mapper 0 fields 0 showing 36 36 47 1 127" || finish "mixed fields window"
xdotool key ctrl+a
wait_last "$shown" "0-1 mapper 0-1 fields 0-1 showing 36 36 47 1 127" || finish "mixed fields window"

# type FIELD TEXT KEY: types into an edit bar field and ends with KEY.
type_into() {
    locate "edit bar $1" || return 1
    local editors; editors=$(count_matches "^focus juce::TextEditor ")
    # shellcheck disable=SC2086
    click_at $pos
    wait_match "^focus juce::TextEditor " $((editors + 1)) || return 1
    if [ -n "$2" ]; then xdotool key ctrl+a; xdotool type -- "$2"; fi
    xdotool key "$3"
    wait_last "framework modal " "none"
}

# Escape, and a box opened and taken as it stands, leave b as it was.
type_into "Low Note" 36 Escape || finish "mixed fields window"
type_into "Hi Vel" "" Return || finish "mixed fields window"
sleep 0.8
region 53 60
wait_last "$shown" "1 mapper 1 fields 1 showing 48 48 59 20 100" || fail "Escape or an untouched box wrote to the second sample"

# The value shown, typed and taken, goes to b too (it wrote nothing).
xdotool key ctrl+a
wait_last "$shown" "0-1 mapper 0-1 fields 0-1 showing 36 36 47 1 127" || finish "mixed fields window"
type_into "Low Note" 36 Return || finish "mixed fields window"
type_into "Hi Vel" 127 Return || finish "mixed fields window"
sleep 0.8
region 53 60
wait_last "$shown" "1 mapper 1 fields 1 showing 48 36 59 20 127" || fail "the value shown did not reach the second sample"

stop_tool
finish "mixed fields window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
