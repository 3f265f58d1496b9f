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
# The framework asks the desktop for its scale as it starts (the session
# gives the screen the same scale in dots per inch, should gsettings answer
# late) and sizes the window once it is shown: the size is polled, and the
# window looked up again, as the first one found can be replaced at start.
# A start that stays unscaled is tried again, twice.
size_of() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w + 0, h + 0 }'; }
# 812 x 375 logical pixels and the window's frame, twice over.
_scaled() {
    win=$(find_window '^Ombrellophone$' "$pid") || return 1
    read -r ww wh < <(size_of "$win")
    [ "$ww" -ge 1624 ] && [ "$wh" -ge 750 ]
}
for attempt in 1 2 3; do
    gsettings get org.gnome.desktop.interface scaling-factor >/dev/null
    start_tool "$SCRATCH/app.log" '^Ombrellophone$' "$APP" || finish "scaled window"
    OB_WAIT_TENTHS=200 waiting _scaled && break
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
_lit() { is_yellow "$(colour_at "$kx" "$ky")"; }
# The window is given the focus first, as a player's window is in front.
# The first press is taken as it comes, with no event after it: a press
# the X library had read ahead while the program waited for a reply once
# waited for the next event (it showed only the hover colour until the
# button was let go or the mouse moved).
focus_window "$win" || fail "the window never got the input focus"
xdotool mousemove --window "$win" "$kx" "$ky" sleep 0.2 mousedown 1
if ! waiting _lit; then
    fail "the key under the mouse did not light up (was $before, is $(colour_at "$kx" "$ky"))"
    import -window root "$SCRATCH/key-not-lit.png" 2>/dev/null
fi
next=$(colour_at $((kx + ww * 6 / 100)) "$ky")
is_yellow "$next" && fail "a key beside the one under the mouse lit up"
xdotool mouseup 1
# Every let-go and every press after it is taken on its own as well (a
# let-go left waiting would hold the note on).
_unlit() { ! _lit; }
for press in 1 2 3 4 5 6; do
    waiting _unlit || { fail "let go $press: the key stays lit"; break; }
    xdotool mousedown 1
    waiting _lit || { fail "press $((press + 1)): the key did not light up"; xdotool mouseup 1; break; }
    xdotool mouseup 1
done

# The preset editor opens at its kept size only as far as the screen holds it.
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
