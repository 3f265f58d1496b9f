#!/usr/bin/env bash
# Dialogs chosen from the FILE... menu with the mouse take the keyboard focus
# they ask for, in a real window under a virtual display with a window
# manager: the XML viewer closes on Escape, and the reference-pitch text box
# takes typing and closes on Return, and Tab goes round its own field and
# buttons; the preferences and about dialogs close on Escape, and Escape in
# the folder chooser of the preferences closes that chooser only; the MIDI
# input settings, clicked in the menu, take the keys every time. (A dialog
# shown while the menu's window still holds the system's input focus used
# to lose its grab: the keys went to the on-screen keyboard and the FILE...
# button instead.)
#
#   menu_dialogs_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u

# The dialog is on the stack; give the window's pending events a moment
# (a late focus-in used to hand the keys back to the FILE... button).
settle() { sleep 0.3; }

menus() { xdotool search --onlyvisible --name '^menu$' 2>/dev/null; }

# Clicks FILE... until its menu is up (a first click on a fresh window can
# be taken by the window manager).
open_file_menu() {
    for _ in 1 2 3 4 5; do
        xdotool mousemove --window "$win" 762 25 click 1
        for _ in $(seq 1 10); do
            [ -n "$(menus)" ] && return 0
            sleep 0.1
        done
    done
    return 1
}

# Opens FILE..., walks to a submenu with the arrow keys (UPS presses of Up,
# then Right) and clicks, with the mouse, the submenu item whose centre lies
# OFFSET pixels below the submenu's top.
choose_from_submenu() {
    local ups="$1" offset="$2" top sub="" X Y WIDTH HEIGHT SCREEN WINDOW
    open_file_menu || { echo "the FILE... menu did not open"; return 1; }
    top=$(menus)
    for _ in $(seq 1 "$ups"); do xdotool key Up; sleep 0.1; done
    xdotool key Right
    for _ in $(seq 1 30); do
        for id in $(menus); do [ "$id" != "$top" ] && sub="$id"; done
        [ -n "$sub" ] && break
        sleep 0.1
    done
    [ -n "$sub" ] || { echo "the submenu did not open"; return 1; }
    eval "$(xdotool getwindowgeometry --shell "$sub")"
    xdotool mousemove $(( X + 40 )) $(( Y + offset ))
    sleep 0.3
    xdotool click 1
}

# Opens FILE..., walks up UPS items of the menu itself and answers Return.
choose_from_menu() {
    open_file_menu || { echo "the FILE... menu did not open"; return 1; }
    for _ in $(seq 1 "$1"); do xdotool key Up; sleep 0.1; done
    xdotool key Return
}

# open_from_menu UPS OFFSET MODAL: chooses the item as choose_from_submenu
# (or, with OFFSET "top", as choose_from_menu)
# does until the dialog MODAL is shown, three times at the most (on a loaded
# machine the menu can close itself before the keys or the click reach it).
open_from_menu() {
    local try
    for try in 1 2 3; do
        if [ "$2" = top ]; then choose_from_menu "$1"; else choose_from_submenu "$1" "$2"; fi
        OB_WAIT_TENTHS=100 waiting _has_matches "^modals \[1\] $3$" 1 && return 0
        echo "try $try: no $3; closing what is open and trying again"
        xdotool key Escape; sleep 0.3; xdotool key Escape; sleep 0.5
    done
    fail "no $3 after three tries"; return 1
}

skip_first_run
preset="$SCRATCH/Menu Preset.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><ui width="812" height="375"><tab name="main"/></ui><groups/></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$preset" --window || finish "menu dialogs window"
settle_window || finish "menu dialogs window"
focus_window "$win" || fail "the window never got the focus"
wait_match "^size 812x375$"
wait_match "^modals \[0\] $"

# Developer Tools (the last item: one Up) > "Show Preset XML..." (the fourth
# item, after one separator: 2 + 3 x 22 + 10 + 11 pixels down), then Escape.
open_from_menu 1 89 OBCodeViewerModal && {
    settle
    xdotool key Escape
    wait_match "^modals \[0\] $" 2
}

# Tuning Settings (four Ups) > "Remap A4 ..." (the second item: 2 + 22 + 11
# down); typed text and Return answer it.
open_from_menu 4 35 OBSimpleTextboxModal && {
    settle
    xdotool key ctrl+a
    xdotool type "880"
    xdotool key Return
    wait_match "^modals \[0\] $" 3
}
open_from_menu 4 35 OBSimpleTextboxModal && {
    settle
    xdotool key Escape
    wait_match "^modals \[0\] $" 4
}
# Tab and Shift+Tab go round the text box's own field and buttons: three
# Tabs come back to the field, whose Return answers; Shift+Tab from the
# field reaches "Cancel", whose Return closes the box. (Tab used to leave
# the dialog for the controls under the backdrop.)
open_from_menu 4 35 OBSimpleTextboxModal && {
    settle
    xdotool key Tab Tab Tab Return
    wait_match "^modals \[0\] $" 5
}
open_from_menu 4 35 OBSimpleTextboxModal && {
    settle
    xdotool key shift+Tab Return
    wait_match "^modals \[0\] $" 6
}

# "Preferences..." (three Ups) and "About..." (two): Escape closes each.
open_from_menu 3 top OBPreferencesModal && {
    settle
    xdotool key Escape
    wait_match "^modals \[0\] $" 7
}
# Escape in the folder chooser that "Browse" opens over the preferences
# closes the chooser only; the next closes the preferences. (One Escape used
# to close the chooser and the preferences with it.)
open_from_menu 3 top OBPreferencesModal && {
    settle
    click_at 590 117
    if wait_match "^framework modal juce::FileChooserDialogBox$"; then
        settle
        gone=$(count_lines "framework modal none")
        xdotool key Escape
        wait_for "framework modal none" $(( gone + 1 ))
        [ "$(last_with "modals [")" = "modals [1] OBPreferencesModal" ] \
            || fail "Escape in the chooser left \"$(last_with "modals [")\""
        xdotool key Escape
    fi
    wait_match "^modals \[0\] $" 8
}
open_from_menu 2 top OBAboutBoxModal && {
    settle
    xdotool key Escape
    wait_match "^modals \[0\] $" 9
}
# Developer Tools > "Save Preset..." (the first item: 2 + 11 down); the
# chooser's "New Folder" alert hands the keyboard to its name box, so a
# typed name and Return make the folder. (The keys used to go to the
# alert's first button.)
choose_from_submenu 1 13
if wait_match "^framework modal juce::FileChooserDialogBox$"; then
    settle
    click_at 173 339
    wait_match "^framework modal juce::AlertWindow$"
    settle
    xdotool type "Typed Folder"
    xdotool key Return
    for _ in $(seq 1 100); do [ -d "$SCRATCH/Typed Folder" ] && break; sleep 0.1; done
    [ -d "$SCRATCH/Typed Folder" ] || fail "the typed folder name made no folder"
    gone=$(count_lines "framework modal none")
    xdotool key Escape
    wait_for "framework modal none" $(( gone + 1 ))
fi
# "MIDI Input Settings..." (110 pixels above the menu's bottom) clicked with
# the mouse, four times: each time the dialog takes the keys, so that Tab
# enters its first control (the Global Tuning box) and Escape closes it.
# (The menu's window can still hold the system's focus as the choice
# arrives; now and then the keys then stayed with FILE..., and Tab went to
# the panel under the backdrop.)
for round in 1 2 3 4; do
    shown=$(count_lines "modals [1] OBPerInstrumentUserSettingsModal")
    closed=$(count_lines "modals [0] ")
    open_file_menu || { fail "the FILE... menu did not open"; break; }
    eval "$(xdotool getwindowgeometry --shell "$(menus)")"
    xdotool mousemove $(( X + 40 )) $(( Y + HEIGHT - 110 ))
    sleep 0.3
    xdotool click 1
    wait_for "modals [1] OBPerInstrumentUserSettingsModal" $(( shown + 1 )) || break
    sleep 1
    xdotool key Tab
    OB_WAIT_TENTHS=30 wait_last "focus " "juce::LookAndFeel_V2::SliderLabelComp '' at 456 108" || echo "(round $round)"
    xdotool key Escape
    wait_for "modals [0] " $(( closed + 1 ))
done
# With every dialog closed, the computer keyboard plays again (the keys
# must not be left with a dialog gone or nothing).
notes_before=$(count_lines "note on 72")
xdotool key a
wait_for "note on 72" $(( notes_before + 1 ))

stop_tool
finish "menu dialogs window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
