#!/usr/bin/env bash
# The on-screen keyboard in a real window under a virtual display with a
# window manager: keys typed with xdotool reach the keyboard, whose tool
# prints every note the keyboard state receives, each octave change and each
# key it passes on.
#
#   keyboard_window.sh OB-UI-SHOT OB-PROCESSOR SCRATCH
set -u
shot="$1"
processor="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0

start() {
    start_tool "$SCRATCH/$1.log" '^ob-ui-shot keyboard$' "$SHOT" keyboard --window --size 860x140 || return 1
    settle_window || return 1
    focus_window "$win" || { fail "the window could not be focused"; return 1; }
    wait_for "keyboard has the focus"
}

# type_once KEY LINE: types KEY and waits for LINE. A key that has not
# arrived after 10 s (seen once in many runs on a loaded machine, the
# window focused and the keyboard holding the focus) is typed once more
# after focusing the window again, and said so.
type_once() {
    xdotool key "$1"
    OB_WAIT_TENTHS=100 waiting _has_lines "$2" 1 && return 0
    echo "key $1: no \"$2\" after 10 s, typed again"
    focus_window "$win" || fail "the window could not be focused again"
    xdotool key "$1"
    wait_for "$2"
}

# With the setting on (its default).
if start on; then
    type_once a "note-on 72 channel 1 velocity 1.00"
    wait_for "note-off 72 channel 1"

    # Held z steps down once, however long it is held (here well past the
    # display's repeat delay of 660 ms) and whatever other key changes
    # meanwhile (every change asks the keyboard again).
    xdotool keydown z; sleep 1.5
    wait_for "octave 5"
    xdotool key a
    wait_for "note-on 60 channel 1 velocity 1.00"
    xdotool keyup z
    xdotool key a
    wait_for "note-on 60 channel 1 velocity 1.00" 2
    [ "$(grep -c '^octave' "$log")" -eq 1 ] || fail "holding z stepped more than once"

    # Shift+z does not change the octave.
    xdotool key shift+z
    xdotool key a
    wait_for "note-on 60 channel 1 velocity 1.00" 3
    [ "$(grep -c '^octave' "$log")" -eq 1 ] || fail "shift+z changed the octave"

    # Down to 0; one more z keeps 0 and is still taken by the keyboard.
    for _ in 1 2 3 4 5; do xdotool key z; sleep 0.05; done
    wait_for "octave 0"
    xdotool key z
    xdotool key a
    wait_for "note-on 0 channel 1 velocity 1.00"
    [ "$(count_lines "octave -1")" -eq 0 ] || fail "the octave went below 0"
    grep -q "^key passed on: [zZ]" "$log" && fail "z was passed on at octave 0"
    xdotool key x
    wait_for "octave 1"
    stop_tool
fi

# With the setting off, letters fall through and play nothing.
"$PROCESSOR" set onscreenKeyboardShouldRespondToComputerKeyboard 0 >/dev/null
if start off; then
    type_once a "key passed on: A"
    type_once z "key passed on: Z"
    grep -q "^note-on" "$log" && fail "a note played with the setting off"
    grep -q "^octave" "$log" && fail "the octave changed with the setting off"
    stop_tool
fi

finish "keyboard window"
INNER
)
SHOT="$shot" PROCESSOR="$processor" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
