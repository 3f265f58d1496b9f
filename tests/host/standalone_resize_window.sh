#!/usr/bin/env bash
# The standalone's window given sizes its editor refuses by the window
# manager (as a keyboard resize, a tiling layout or a script does): smaller
# than the main view's smallest size, and tall and narrow, off the preset's
# aspect ratio. The window takes the editor's size again each time, so the
# whole editor shows (before, the editor kept its size inside the window:
# the keyboard was cut off at the foot, or the header's FILE... menu at the
# right edge, beside a bare strip).
#
#   standalone_resize_window.sh STANDALONE SCRATCH
set -u
app="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
size_of() { xdotool getwindowgeometry --shell "$win" 2>/dev/null | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w + 0, h + 0 }'; }
start_tool "$SCRATCH/app.log" '^Ombrellophone$' "$APP" || finish "resized window"
# The window at its first size (the editor's 812 x 375 and the frame the
# framework draws round it); looked up again, as the first one found can be
# replaced at start.
_opened() {
    win=$(find_window '^Ombrellophone$' "$pid") || return 1
    read -r ww wh < <(size_of)
    [ "$ww" -ge 812 ] && [ "$wh" -ge 375 ]
}
waiting _opened || { fail "the window never opened at the editor's size"; finish "resized window"; }
frame_w=$((ww - 812)); frame_h=$((wh - 375))
echo "first size ${ww}x${wh}"

# ask W H: resizes the window as the window manager would, again every few
# seconds while the size asked for still stands (a busy window manager can
# lose the request), until the window has some other size; prints it.
_moved_from() { read -r nw nh < <(size_of); [ "$nw $nh" != "$1 $2" ]; }
_settled_at() { read -r nw nh < <(size_of); sleep 0.5; read -r sw sh < <(size_of); [ "$nw $nh" = "$sw $sh" ]; }
ask() {
    local try
    for try in 1 2 3 4 5; do
        xdotool windowsize "$win" "$1" "$2"
        OB_WAIT_TENTHS=50 waiting _moved_from "$1" "$2" && break
    done
    waiting _settled_at
    read -r nw nh < <(size_of)
}

# One pixel smaller than the smallest size each way: back to the smallest.
ask $((811 + frame_w)) $((374 + frame_h))
[ "$nw $nh" = "$ww $wh" ] || fail "asked for one pixel less than the smallest size: the window is ${nw}x${nh}, not ${ww}x${wh}"
import -window "$win" "$SCRATCH/smaller.png" 2>/dev/null

# Wide and short, then tall and narrow: the window takes the editor's size
# in the preset's ratio (812 x 375) again, whatever the editor chose.
in_shape() {
    ew=$((nw - frame_w)); eh=$((nh - frame_h))
    [ $((ew * 375 - eh * 812)) -le 812 ] && [ $((eh * 812 - ew * 375)) -le 812 ] \
        || fail "$1: the window's ${ew}x${eh} inside is not the editor's shape (812 x 375)"
}
ask 2400 $((375 + frame_h))
in_shape "wide and short"
import -window "$win" "$SCRATCH/wide.png" 2>/dev/null
ask $((812 + frame_w)) 1400
in_shape "tall and narrow"
import -window "$win" "$SCRATCH/tall.png" 2>/dev/null

stop_tool
finish "resized window"
INNER
)
APP="$app" OB_SCREEN=2560x1600 "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
