#!/usr/bin/env bash
# The standalone on a 1920 x 1080 screen whose desktop is scaled to twice
# the size (960 x 540 logical pixels): the window opens at twice its size,
# a press on a key of the on-screen keyboard lights the key under the
# mouse, and the preset editor (F12) stays inside the screen.
#
#   scaled_window.sh STANDALONE SCRATCH
set -u
app="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
# JUCE gives gsettings 200 ms to answer, and a busy machine can take longer:
# the window then opens unscaled. Such a start is tried again, twice.
size_of() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w, h }'; }
for attempt in 1 2 3; do
    gsettings get org.gnome.desktop.interface scaling-factor >/dev/null
    start_tool "$SCRATCH/app.log" '^Ombrellophone$' "$APP" || finish "scaled window"
    sleep 1
    win=$(find_window '^Ombrellophone$' "$pid")
    read -r ww wh < <(size_of "$win")
    # 812 x 375 logical pixels and the window's frame, twice over.
    [ "$ww" -ge 1624 ] && [ "$wh" -ge 750 ] && break
    echo "attempt $attempt: the window opened at ${ww}x${wh}, unscaled"
    stop_tool
done
[ "$ww" -ge 1624 ] && [ "$wh" -ge 750 ] || { fail "the desktop's scale was never taken"; finish "scaled window"; }

# The key under the mouse lights up (the keyboard's pressed colour is
# yellow); the white key two keys to the right stays white.
colour_at() { import -window "$win" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-F]{6}' | head -n 1; }
is_yellow() { local c="$1"; [ $((16#${c:1:2})) -gt 160 ] && [ $((16#${c:3:2})) -gt 160 ] && [ $((16#${c:5:2})) -lt 100 ]; }
kx=$((ww * 36 / 100)); ky=$((wh * 94 / 100))
before=$(colour_at "$kx" "$ky")
xdotool mousemove --window "$win" "$kx" "$ky" sleep 0.2 mousedown 1
_lit() { is_yellow "$(colour_at "$kx" "$ky")"; }
waiting _lit || fail "the key under the mouse did not light up (was $before, is $(colour_at "$kx" "$ky"))"
next=$(colour_at $((kx + ww * 6 / 100)) "$ky")
is_yellow "$next" && fail "a key beside the one under the mouse lit up"
xdotool mouseup 1

# The preset editor opens at its kept size only as far as the screen holds it.
focus_window "$win" || fail "the window never got the input focus"
xdotool key F12
_fits() {
    local x y w h
    eval "$(xdotool getwindowgeometry --shell "$win" | tr -d ' ' | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p' \
        | sed 's/^X=/x=/;s/^Y=/y=/;s/^WIDTH=/w=/;s/^HEIGHT=/h=/')"
    [ "$w" -gt "$ww" ] && [ "$w" -le 1920 ] && [ "$h" -le 1080 ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] \
        && [ $((x + w)) -le 1920 ] && [ $((y + h)) -le 1080 ]
}
waiting _fits || fail "the preset editor's window does not fit the screen: $(xdotool getwindowgeometry "$win" | tr '\n' ' ')"
import -window root "$SCRATCH/preset-editor.png" 2>/dev/null
stop_tool
finish "scaled window"
INNER
)
APP="$app" OB_SCREEN=1920x1080 OB_DESKTOP_SCALE=2 "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
