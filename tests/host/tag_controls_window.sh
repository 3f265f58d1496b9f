#!/usr/bin/env bash
# A drummer's panel in a real window under a virtual display with a window
# manager: a button switches the toms' tag off and on, a knob dragged down
# turns the hats' tag down, and one click on the preset editor's undo gives
# the hats their volume back (ob-ui-shot --editor --window prints the tags
# as the engine reads them).
#
#   tag_controls_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run

preset="$SCRATCH/Kit.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><ui width="812" height="375"><tab>
<labeled-knob x="20" y="20" width="90" label="Hats" minValue="0" maxValue="1" value="1"><binding type="amp" level="tag" identifier="hh" parameter="TAG_VOLUME"/></labeled-knob>
<button x="120" y="20" width="90" height="30" value="1">
<state name="off"><binding type="general" level="tag" identifier="toms" parameter="TAG_ENABLED" translation="fixed_value" translationValue="0"/></state>
<state name="on"><binding type="general" level="tag" identifier="toms" parameter="TAG_ENABLED" translation="fixed_value" translationValue="1"/></state>
</button></tab></ui>
<groups/><tags><tag name="hh" polyphony="1"/><tag name="toms" polyphony="2"/></tags></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --preset "$preset" --size 812x425 --window || finish "tag controls window"
settle_window
focus_window "$win" || true
wait_for "tags [2] hh 1.000 on 1|toms 1.000 on 2"

# The button (its centre below the 50-pixel menu bar) steps through its states.
click_at 165 85
wait_for "tags [2] hh 1.000 on 1|toms 1.000 off 2"
click_at 165 85
wait_for "tags [2] hh 1.000 on 1|toms 1.000 on 2" 2

# The knob dragged down turns the hats down, their limit and the toms untouched.
drag_from 65 118 65 200 12 0.1
down() { last_with "tags " | grep -qE '^tags \[2\] hh 0\.[0-9]+ on 1\|toms 1\.000 on 2$'; }
waiting down || fail "the knob did not turn the hats down: $(last_with "tags ")"

# One undo takes the whole drag back.
xdotool key --window "$win" F12
wait_match '^volume at ' 2
sleep 1
click_at 191 25
wait_last "tags " "[2] hh 1.000 on 1|toms 1.000 on 2"

stop_tool
finish "tag controls window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
