#!/usr/bin/env bash
# The standalone started with window places and sizes kept in its settings
# that no longer fit the screen: a position on a second screen that is gone,
# negative positions, text and huge numbers, a preset editor kept larger than
# the screen now is. The main window, and the preset editor (F12) it grows
# into, open inside the screen; a kept preset-editor size that the screen
# cannot hold stays kept for a larger screen, one that fits is taken as it is.
# With no place kept, as at the first start, the window opens in the middle
# of the screen.
#
#   kept_window_places.sh STANDALONE SCRATCH
set -u
app="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
folder="$XDG_CONFIG_HOME/Quorvane/Ombrellophone"
if [ -n "$KEPT_X" ]; then
    cat >"$folder/OmbrellophoneStandalone.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="windowX" val="$KEPT_X"/>
  <VALUE name="windowY" val="$KEPT_Y"/>
</PROPERTIES>
XML
fi
if [ -n "$KEPT_SIZE" ]; then
    sed -i "s#</PROPERTIES>#  <VALUE name=\"sampleEditorWidth\" val=\"${KEPT_SIZE%x*}\"/>\n  <VALUE name=\"sampleEditorHeight\" val=\"${KEPT_SIZE#*x}\"/>\n</PROPERTIES>#" \
        "$folder/Ombrellophone.xml"
fi
screen_w=${OB_SCREEN%x*}; screen_h=${OB_SCREEN#*x}

# box: the window's place and size on the screen, as "X Y W H".
box() { xdotool getwindowgeometry --shell "$win" 2>/dev/null \
    | awk -F= '/^X=/ { x = $2 } /^Y=/ { y = $2 } /^WIDTH=/ { w = $2 } /^HEIGHT=/ { h = $2 } END { print x, y, w, h }'; }
# _inside MIN-WIDTH: the window is at least that wide and wholly on the screen.
_inside() {
    local x y w h
    read -r x y w h < <(box)
    [ -n "$h" ] && [ "$w" -ge "$1" ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] \
        && [ $((x + w)) -le "$screen_w" ] && [ $((y + h)) -le "$screen_h" ]
}

# _settled: the window is mapped and its place and size held for half a
# second (the framework and the window manager move a new window about while
# it maps; before it maps it stays a while at 0 0 on a loaded machine).
_mapped() { xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'; }
_settled() { local a; _mapped || return 1; a=$(box); sleep 0.5; [ -n "$a" ] && [ "$a" = "$(box)" ]; }

start_tool "$SCRATCH/app.log" '^Ombrellophone$' "$APP" || finish "$CASE"
win=$(find_window '^Ombrellophone$' "$pid")
waiting _settled || fail "the main window never settled: $(box)"
_inside 100 || fail "the main window is not inside the ${OB_SCREEN} screen: $(box)"
read -r main_x main_y main_w main_h < <(box)
# With no place kept (the first start) the window opens in the middle of the
# screen, to a few pixels (the frame the window gets once placed).
if [ -z "$KEPT_X" ]; then
    off_x=$((2 * main_x + main_w - screen_w)); off_y=$((2 * main_y + main_h - screen_h))
    [ "${off_x#-}" -le 32 ] && [ "${off_y#-}" -le 32 ] \
        || fail "the first start's window is at $main_x $main_y (${main_w}x${main_h}), not in the middle of the ${OB_SCREEN} screen"
fi
import -window root "$SCRATCH/main.png" 2>/dev/null

focus_window "$win" || fail "the window never got the input focus"
xdotool key F12
_grown() { local h; read -r _ _ _ h < <(box); [ -n "$h" ] && [ "$h" -gt "$main_h" ] && _settled; }
waiting _grown || fail "the window did not grow into the preset editor: $(box)"
_inside 100 || fail "the preset editor is not inside the ${OB_SCREEN} screen: $(box)"
read -r _ _ editor_w editor_h < <(box)
import -window root "$SCRATCH/preset-editor.png" 2>/dev/null
[ -n "$EDITOR_SIZE" ] && [ "${editor_w}x${editor_h}" != "$EDITOR_SIZE" ] \
    && fail "the preset editor's window is ${editor_w}x${editor_h}, not the kept size's ${EDITOR_SIZE}"
stop_tool

# What is kept for the next start.
kept() { sed -n "s/.*name=\"$1\" val=\"\\([^\"]*\\)\".*/\\1/p" "$folder/$2"; }
if [ -n "$KEPT_AFTER" ]; then
    now="$(kept sampleEditorWidth Ombrellophone.xml)x$(kept sampleEditorHeight Ombrellophone.xml)"
    [ "$now" = "$KEPT_AFTER" ] || fail "the kept preset-editor size is $now after the start, not $KEPT_AFTER"
fi
x=$(kept windowX OmbrellophoneStandalone.xml); y=$(kept windowY OmbrellophoneStandalone.xml)
[ "$x" -ge 0 ] && [ "$x" -lt "$screen_w" ] && [ "$y" -ge 0 ] && [ "$y" -lt "$screen_h" ] \
    || fail "the place kept for the next start, $x $y, is off the screen"
finish "$CASE"
INNER
)

# screen (WxH, *S for a desktop scale) | kept windowX | windowY (none kept when empty) | kept preset-editor size (WxH) | its window's
# size (the editor's and the frame's 8 x 34) | the size kept afterwards (the
# last two not checked when empty)
cases=(
    "1280x720|3000|200|1600x1000||1600x1000"
    "1280x720|-900|-400|||"
    "1280x720|text|99999999999|1100x600|1108x634|1100x600"
    "1280x720|2147483647|-2147483648|abcx-5|808x634|"
    "800x600|2147483647|-2147483648|||"
    "800x600|350|260|1600x1000||1600x1000"
    "1280x720*2|900|500|||"
    "1280x720|||||"
    "1920x1080*2|||||"
)
failed=0
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r screen x y size editor after <<<"$c"
    scale=1
    [[ "$screen" == *'*'* ]] && { scale=${screen#*\*}; screen=${screen%\**}; }
    n=$((n + 1))
    echo "--- screen $screen at scale $scale, kept place $x $y, kept preset-editor size ${size:-none}"
    APP="$app" CASE="kept window places $n" KEPT_X="$x" KEPT_Y="$y" KEPT_SIZE="$size" EDITOR_SIZE="$editor" KEPT_AFTER="$after" \
        OB_SCREEN="$screen" OB_DESKTOP_SCALE="$( [ "$scale" != 1 ] && echo "$scale")" \
        "$(dirname "$0")/window_session.sh" "$scratch/case-$n" bash -c "$inner" \
        || failed=$((failed + 1))
done
exit "$failed"
