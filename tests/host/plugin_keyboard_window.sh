#!/usr/bin/env bash
# The plug-ins' editor in a host's window (ob_plugin_host --window, the
# audio running): a press on a key of the on-screen keyboard lights the key
# under the mouse as it comes, with no event from the display after it, and
# so do every let-go and press after it. OB_PRESSES sets how many presses
# follow the first (default 6). A computer key held as the window closes
# ends its note with the editor (the host checks that the plug-in falls
# silent once the editor is gone). Every press counts, so the window manager
# leaves clicks inside windows alone (OB_WM_CLIENT_CLICKS=0: see
# window_session.sh).
#
#   plugin_keyboard_window.sh OB_PLUGIN_HOST VST3-BUNDLE VST2-LIBRARY SCRATCH
set -u
host="$1"
vst3="$2"
vst2="$3"
scratch="$4"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
colour_at() { import -window "$win" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-F]{6}' | head -n 1; }
is_yellow() { local c="$1"; [ -n "$c" ] && [ $((16#${c:1:2})) -gt 160 ] && [ $((16#${c:3:2})) -gt 160 ] && [ $((16#${c:5:2})) -lt 100 ]; }
_lit() { is_yellow "$(colour_at "$kx" "$ky")"; }
_unlit() { ! _lit; }

for format in vst3 vst2; do
    name=$(echo "$format" | tr a-z A-Z)
    title="^ob_plugin_host $name editor\$"
    start_tool "$SCRATCH/$format.log" "$title" "$HOST" --vst3 "$VST3" --vst2 "$VST2" --window "$format" || continue
    settle_window || { stop_tool; continue; }
    # The host sizes its window once the plug-in's view has told its size
    # (812 x 375 or more).
    _sized() {
        read -r ww wh < <(xdotool getwindowgeometry --shell "$win" 2>/dev/null | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w + 0, h + 0 }')
        [ "$ww" -ge 812 ] && [ "$wh" -ge 375 ]
    }
    waiting _sized || fail "$name: the window is ${ww}x${wh}, smaller than the editor"
    kx=$((ww * 36 / 100)); ky=$((wh * 94 / 100))
    focus_window "$win" || fail "$name: the window never got the input focus"
    # The first press is taken as it comes: a press the X library had read
    # ahead while the plug-in waited for a reply must not wait for the next
    # event from the display.
    xdotool mousemove --window "$win" "$kx" "$ky" sleep 0.2 mousedown 1
    if ! waiting _lit; then
        fail "$name: the key under the mouse did not light up (is $(colour_at "$kx" "$ky"))"
        import -window root "$SCRATCH/$format-key-not-lit.png" 2>/dev/null
    fi
    xdotool mouseup 1
    for press in $(seq 1 "${OB_PRESSES:-6}"); do
        waiting _unlit || { fail "$name: let go $press: the key stays lit"; break; }
        xdotool mousedown 1
        waiting _lit || { fail "$name: press $((press + 1)): the key did not light up"; xdotool mouseup 1; break; }
        xdotool mouseup 1
    done
    # The host says when the plug-in sounds: a (note 72) held, the window
    # closes under it.
    wait_last "sound " "off"
    xdotool keydown a
    wait_last "sound " "on"
    stop_tool
    xdotool keyup a
    grep -q " 0 failed$" "$log" || { fail "$name: the host's checks failed"; cat "$log"; }
done
finish "plug-in keyboard window"
INNER
)
OB_WM_CLIENT_CLICKS=0 HOST="$host" VST3="$vst3" VST2="$vst2" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
