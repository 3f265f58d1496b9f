#!/usr/bin/env bash
# The preset editor worked with its keys in a real window under a virtual
# display with a window manager: ob-ui-shot --editor prints the control that
# holds the keyboard focus, the number of samples, the dialogs and the notes
# played and the sample list's selection. F12 opens the preset editor; a
# click on a region gives the sample list the keys, and a value typed into
# the region edit bar (Return) leaves them there; Ctrl+C and Ctrl+V paste a
# copy. Delete asks, and once the
# question is answered (No, then Yes) the list has the keys again: Delete
# asks again and a letter plays no note on the main view hidden under the
# editor. Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. After a choice from
# the groups' EDIT menu, Backspace asks about the groups.
#
#   sample_editor_keys_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0

skip_first_run
for s in a b; do short_wav "$SCRATCH/$s.wav"; done
preset="$SCRATCH/Keys.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><groups><group name="One"><sample path="a.wav" loNote="0" hiNote="127"/><sample path="b.wav" loNote="120" hiNote="127"/></group></groups></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$preset" --window || finish "preset editor keys window"
settle_window || finish "preset editor keys window"
focus_window "$win" || fail "the window never got the input focus"
wait_for "samples 2" || finish "preset editor keys window"
sleep 0.5

# list_has_keys: the sample list holds the keyboard focus.
list_has_keys() { case "$(last_with "focus ")" in "focus OBSampleEditorSampleListBox "*) return 0 ;; esac; return 1; }
expect_list_keys() { waiting list_has_keys || fail "$1: the focus is on \"$(last_with "focus ")\", not on the sample list"; }
# answer BUTTON: walks the question's buttons with Tab and clicks BUTTON.
answer() {
    xdotool key Tab
    wait_match "^focus [^ ]+ 'Yes' at " || return 1
    if [ "$1" = No ]; then xdotool key Tab; wait_match "^focus [^ ]+ 'No' at " || return 1; fi
    locate "focus [^ ]+ '$1'" || return 1
    # shellcheck disable=SC2086
    click_at $pos
}

xdotool key F12
wait_match "^focus juce::ImageButton " || finish "preset editor keys window"
# The preset editor opens at the window's size first and then takes its own
# (1024x768 on fresh settings): a click before that lands on its layout at
# the old size (on a loaded machine it played a key of the mapper's keyboard).
wait_match "^size 1024x768$" || finish "preset editor keys window"
wait_match "^mapper stage at " || finish "preset editor keys window"
# ... and the window manager has placed the larger window (its place alike
# half a second apart).
_window_settled() { local a; a=$(xdotool getwindowgeometry "$win"); sleep 0.5; [ "$a" = "$(xdotool getwindowgeometry "$win")" ]; }
waiting _window_settled || fail "the window never settled at its new size"
# The one region fills the mapper: a click anywhere in it selects it.
click_at 600 250
expect_list_keys "after a click on the region"

# A value typed into the region edit bar and taken with Return leaves the
# keys with the list (they went to the main view under the editor): a
# letter plays no note and Ctrl+Z undoes the value.
shown="sample list groups 0 rows 2 table 0 mapper 0 fields 0 showing "
wait_last "$shown" "48 0 127 1 127" || finish "preset editor keys window"
locate "edit bar Hi Vel" || finish "preset editor keys window"
editors=$(count_matches "^focus juce::TextEditor ")
# shellcheck disable=SC2086
click_at $pos
wait_match "^focus juce::TextEditor " $((editors + 1)) || finish "preset editor keys window"
xdotool key ctrl+a
xdotool type "100"
xdotool key Return
wait_last "$shown" "48 0 127 1 100" || finish "preset editor keys window"
expect_list_keys "after a value typed into the edit bar"
notes=$(count_matches "^note on ")
xdotool key a
sleep 0.5
[ "$(count_matches "^note on ")" = "$notes" ] || fail "a letter played a note after a value was typed into the edit bar"
sleep 0.8
xdotool key ctrl+z
wait_last "$shown" "48 0 127 1 127" || finish "preset editor keys window"

xdotool key ctrl+c
sleep 0.3
xdotool key ctrl+v
wait_for "samples 3"
sleep 0.8

xdotool key Delete
wait_last "modals " "[1] OBYesNoModal" || finish "preset editor keys window"
answer No || finish "preset editor keys window"
wait_last "modals " "[0] "
expect_list_keys "after answering No"
wait_last "samples " "3"

xdotool key Delete
wait_last "modals " "[1] OBYesNoModal" || finish "preset editor keys window"
answer Yes || finish "preset editor keys window"
wait_for "samples 2" 2
expect_list_keys "after answering Yes"
notes=$(count_matches "^note on ")
xdotool key a
sleep 0.5
[ "$(count_matches "^note on ")" = "$notes" ] || fail "a letter played a note under the preset editor"
sleep 0.8

xdotool key ctrl+z
wait_for "samples 3" 2
xdotool key ctrl+z
wait_for "samples 2" 3
xdotool key ctrl+shift+z
wait_for "samples 3" 3
xdotool key ctrl+y
wait_for "samples 2" 4

# A choice from the groups' EDIT menu ("Select All", its last item, taken
# with the keys) leaves the keys with the menu's button, and the Backspace
# the menu shows for "Delete Group..." still asks about the groups (it did
# nothing there). No keeps them.
geometry "group table rows" || finish "preset editor keys window"
click_at $((x + w / 2)) $((y + h / 2))
wait_match "^focus juce::TableListBox " || finish "preset editor keys window"
menu_up="juce::PopupMenu::HelperClasses::MenuWindow"
click_on "EDIT groups" || finish "preset editor keys window"
wait_last "framework modal " "$menu_up" || finish "preset editor keys window"
xdotool key Up
sleep 0.3
xdotool key Return
wait_last "framework modal " "none"
wait_match "^focus OBSampleEditorMenuBarButton 'EDIT' " || finish "preset editor keys window"
xdotool key BackSpace
wait_last "modals " "[1] OBYesNoModal" || finish "preset editor keys window"
answer No || finish "preset editor keys window"
wait_last "modals " "[0] "
sleep 0.5
wait_last "samples " "2"

stop_tool
finish "preset editor keys window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
