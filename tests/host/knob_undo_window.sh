#!/usr/bin/env bash
# A panel knob in a real window under a virtual display with a window
# manager: xdotool drags a knob bound to the main volume slowly (across
# several of the preset editor's 500 ms ticks, in many moves), F12 opens the
# preset editor and one click on its undo button gives the volume back as it
# was before the drag.
#
#   knob_undo_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run

preset="$SCRATCH/Knob.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><ui width="812" height="375"><tab><labeled-knob x="100" y="60" width="110" height="130" label="Level" minValue="0" maxValue="1" value="0"><binding level="instrument" type="amp" parameter="AMP_VOLUME"/></labeled-knob></tab></ui><groups/></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --preset "$preset" --size 812x375 --window || finish "knob undo window"
settle_window
focus_window "$win" || true
wait_for "volume -100.00 dB"

# The knob's centre, in window coordinates: the panel lies below the 50-pixel
# menu bar at the preset's own size.
drag_from 155 175 155 60 24 0.15
moved() { [ "$(last_with "volume ")" != "volume -100.00 dB" ]; }
waiting moved || fail "the drag did not move the volume"

xdotool key --window "$win" F12
# The header is laid out again for the preset editor (a second "volume at").
wait_match '^volume at ' 2
sleep 1
# The undo button of the preset editor's header.
click_at 191 25
# One click takes the whole drag back (a step a move took back one move).
wait_last "volume " "-100.00 dB"

stop_tool
finish "knob undo window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
