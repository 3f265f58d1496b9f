#!/usr/bin/env bash
# The sequence manager worked with its keys in a real window under a virtual
# display with a window manager: ob-ui-shot --editor prints the control that
# holds the keyboard focus, the dialogs, the notes played and the preset's
# note sequences. Chosen with the mouse from the preset editor's FILE...
# menu, the dialog gives its list the keys (they stayed on the FILE...
# button under the backdrop): Ctrl+A and Delete ask, Yes deletes. A MIDI
# file imported through the EDIT menu, the chooser and the quantisation
# leaves the keys with the list. Once the dialog closes the preset editor
# has them back (they went to the main view hidden under it, where letters
# played notes and Ctrl+Z did nothing): two Ctrl+Z take the import and the
# deletion back.
#
#   sequence_manager_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0

skip_first_run
short_wav "$SCRATCH/a.wav"
preset="$SCRATCH/Sequences.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><groups><group><sample path="a.wav" loNote="0" hiNote="127"/></group></groups>
<noteSequences><sequence name="Arp" rate="4" length="4"><note position="0" note="60"/></sequence><sequence rate="2" length="2"/></noteSequences></Ombrellophone>
XML
# One track at 480 ticks a quarter: middle C for a quarter note.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0MTrk\x00\x00\x00\x0d\x00\x90\x3c\x64\x83\x60\x80\x3c\x00\x00\xff\x2f\x00' >"$SCRATCH/clip.mid"

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$preset" --window || finish "sequence manager window"
settle_window || finish "sequence manager window"
focus_window "$win" || fail "the window never got the input focus"
wait_for "sequences [2] Arp|" || finish "sequence manager window"
sleep 0.5

menus() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null; }
# open_menu X Y: clicks there until a menu is up (a click on a window can
# be taken by the window manager); sets menu_y to the menu's top.
open_menu() {
    local m X Y WIDTH HEIGHT SCREEN WINDOW
    for _ in 1 2 3 4 5; do
        click_at "$1" "$2"
        for _ in $(seq 1 10); do
            m=$(menus | head -n 1)
            if [ -n "$m" ]; then eval "$(xdotool getwindowgeometry --shell "$m")"; menu_x=$X; menu_y=$Y; return 0; fi
            sleep 0.1
        done
    done
    fail "no menu opened at $1 $2"; return 1
}
# choose OFFSET: clicks the open menu's item whose centre is OFFSET pixels
# below its top.
choose() { xdotool mousemove $((menu_x + 40)) $((menu_y + $1)) sleep 0.3 click 1; }
list_has_keys() { case "$(last_with "focus ")" in "focus juce::TableListBox "*) return 0 ;; esac; return 1; }
expect_list_keys() { waiting list_has_keys || fail "$1: the focus is on \"$(last_with "focus ")\", not on the sequence list"; }

xdotool key F12
wait_match "^focus juce::ImageButton " || finish "sequence manager window"

# FILE... > "Sequence Manager..." (the fifth item, after one separator:
# 2 + 4 x 22 + 10 + 11 pixels down).
open_menu 116 25 && choose 111
wait_last "modals " "[1] OBSequenceManagerModal" || finish "sequence manager window"
expect_list_keys "when the dialog opened"

# Ctrl+A and Delete ask about both; Yes takes them away.
xdotool key ctrl+a
sleep 0.3
xdotool key Delete
wait_last "modals " "[2] OBSequenceManagerModal,OBYesNoModal" || finish "sequence manager window"
xdotool key Tab
wait_match "^focus [^ ]+ 'Yes' at " || finish "sequence manager window"
xdotool key Return
wait_last "sequences " "[0] " || finish "sequence manager window"
expect_list_keys "after the question"

# EDIT > "Import MIDI File..." (the first item), the file typed into the
# chooser, Open, then OK on the quantisation (two Tabs from the panel).
open_menu 375 304 && choose 13
wait_match "^framework modal juce::FileChooserDialogBox$" || finish "sequence manager window"
sleep 0.5
click_at 516 570
xdotool key ctrl+a
xdotool type "$SCRATCH/clip.mid"
sleep 0.3
click_at 756 610
wait_last "modals " "[2] OBSequenceManagerModal,OBMidiImportSettingsModal" || finish "sequence manager window"
sleep 0.3
xdotool key Tab Tab
wait_match "^focus [^ ]+ 'OK' at " || finish "sequence manager window"
xdotool key Return
wait_last "sequences " "[1] clip" || finish "sequence manager window"
expect_list_keys "after the import"

xdotool key Escape
wait_last "modals " "[0] " || finish "sequence manager window"
sleep 0.5
notes=$(count_matches "^note on ")
xdotool key a
sleep 0.5
[ "$(count_matches "^note on ")" = "$notes" ] || fail "a letter played a note under the preset editor after the dialog closed"
case "$(last_with "focus ")" in
    "focus OBMainViewScreen "*) fail "the keys went to the main view hidden under the preset editor" ;;
esac
xdotool key ctrl+z
wait_last "sequences " "[0] "
xdotool key ctrl+z
wait_last "sequences " "[2] Arp|"

stop_tool
finish "sequence manager window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
