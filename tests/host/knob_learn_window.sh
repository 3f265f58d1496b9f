#!/usr/bin/env bash
# A panel knob's own menu in a real window under a virtual display with a
# window manager: a right-click on the knob opens its MIDI-learn menu, the
# mouse picks "MIDI Learn" and the learn begins; the menu opened again picks
# "Cancel MIDI Learn" and the learn ends.
#
#   knob_learn_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run

preset="$SCRATCH/Knob.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><ui width="812" height="375"><tab><labeled-knob x="100" y="60" width="110" height="130" label="Cutoff" minValue="0" maxValue="1" value="0"/></tab></ui><groups/></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --preset "$preset" --size 812x375 --window || finish "knob learn window"
settle_window
focus_window "$win" || true
wait_for "midi learn inactive"

menus() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null; }

# pick_from_knob_menu ROW: right-clicks the knob (in window coordinates, the
# panel lies below the 50-pixel menu bar) until its menu is up, then clicks
# the menu's ROW-th item (from 1) with the mouse.
pick_from_knob_menu() {
    local menu="" _
    for _ in 1 2 3 4 5; do
        xdotool mousemove --window "$win" 155 175 sleep 0.3 click 3
        for _ in $(seq 1 20); do menu=$(menus | head -n 1); [ -n "$menu" ] && break; sleep 0.1; done
        [ -n "$menu" ] && break
    done
    [ -n "$menu" ] || { fail "the knob's menu did not open"; return 1; }
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    xdotool mousemove $(( X + 40 )) $(( Y + 12 + 22 * ($1 - 1) )); sleep 0.4
    xdotool click 1
}

pick_from_knob_menu 1
wait_last "midi learn " "active"
# While it learns, the first item is disabled and the second cancels.
pick_from_knob_menu 2
wait_last "midi learn " "inactive"

stop_tool
finish "knob learn window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
