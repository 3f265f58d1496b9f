#!/usr/bin/env bash
# The plug-ins' editor in a host's window (ob_plugin_host --window, the
# audio running): the preset's knob, VOLUME and TUNE dragged with the mouse
# tell the host a gesture on their parameter, begun before the first value
# and ended with the release, so that a host in touch mode records the drag
# and holds its automation back meanwhile.
#
#   plugin_knob_gesture_window.sh OB_PLUGIN_HOST VST3-BUNDLE VST2-LIBRARY SCRATCH
set -u
host="$1"
vst3="$2"
vst2="$3"
scratch="$4"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
for format in vst3 vst2; do
    name=$(echo "$format" | tr a-z A-Z)
    start_tool "$SCRATCH/$format.log" "^ob_plugin_host $name editor\$" "$HOST" --vst3 "$VST3" --vst2 "$VST2" --window "$format" || continue
    settle_window || { stop_tool; continue; }
    # The host sizes its window once the plug-in's view has told its size.
    _sized() {
        read -r ww wh < <(xdotool getwindowgeometry --shell "$win" 2>/dev/null | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w + 0, h + 0 }')
        [ "$ww" -ge 812 ] && [ "$wh" -ge 375 ]
    }
    waiting _sized || fail "$name: the window is ${ww}x${wh}, smaller than the editor"
    focus_window "$win" || fail "$name: the window never got the input focus"
    # The preset's knob, Cutoff, at the panel's top left (parameter 2), and
    # the header's VOLUME (0) and TUNE (1).
    for control in "55 110 2" "580 35 0" "680 35 1"; do
        read -r x y index <<< "$control"
        xdotool mousemove --window "$win" "$x" "$y" sleep 0.3 mousedown 1 sleep 0.2
        for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- 0 -6 sleep 0.1; done
        wait_match "^value $index " 3
        [ "$(count_lines "gesture ends $index")" -eq 0 ] || fail "$name: the gesture on $index ended while its control was held"
        xdotool mouseup 1
        wait_for "gesture ends $index"
        order=$(grep -E "^(gesture [a-z]+|value) $index( |\$)" "$log" | sed 's/^value .*/value/' | uniq | tr '\n' ' ')
        [ "$order" = "gesture begins $index value gesture ends $index " ] || fail "$name: the host heard of $index: $order"
    done
    stop_tool
    grep -q " 0 failed$" "$log" || { fail "$name: the host's checks failed"; cat "$log"; }
done
finish "plug-in knob gesture window"
INNER
)
OB_WM_CLIENT_CLICKS=0 HOST="$host" VST3="$vst3" VST2="$vst2" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
