#!/usr/bin/env bash
# The whole editor worked with the keys alone, in a real window under a
# virtual display with a window manager: ob-ui-shot --editor prints the
# control that holds the keyboard focus whenever it changes. From the main
# view, Tab reaches BROWSE and Return opens the library browser; the keys go
# with it (Tab goes round its own back button, tabs and browsers and never
# reaches the main view's controls hidden under it), Return on the "FILE
# BROWSER" tab shows the file browser, the arrows walk its tree and Return
# loads a preset, after which the main view has the keys again and plays.
# F12 opens the preset editor, which takes the keys the same way, and F12
# there brings the main view back.
#
#   keys_only_window.sh OB-UI-SHOT SCRATCH
set -u
shot="$1"
scratch="$2"

inner=$(cat <<'INNER'
set -u
failures=0

skip_first_run
lib="$SCRATCH/library"
mkdir -p "$lib/Strings"
echo '<Ombrellophone><groups><group/></groups></Ombrellophone>' >"$lib/Strings/Cellos.obpreset"
echo '<OmbrellophoneLibraryInfo name="Strings"/>' >"$lib/Strings/OBLibraryInfo.xml"
preset="$SCRATCH/Keys Preset.obpreset"
cat >"$preset" <<'XML'
<Ombrellophone><ui width="812" height="375"><tab name="main"><button x="260" y="50" width="100" height="30" style="text"><state name="Off"/><state name="On"/></button></tab></ui><groups/></Ombrellophone>
XML

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$preset" --window || finish "keys only window"
settle_window || finish "keys only window"
focus_window "$win" || fail "the window never got the input focus"
wait_for "editor has the focus"
wait_for "modals [0] "

# focus_is CONTROL: the focused control's class and text (its place left
# out) are CONTROL; press KEY CONTROL presses the key and waits for that.
focus_is() { case "$(last_with "focus ")" in "focus $1 at "*) return 0 ;; esac; return 1; }
press() {
    xdotool key "$1"
    waiting focus_is "$2" && return 0
    fail "after $1 the focus is on \"$(last_with "focus ")\", not on $2"; return 1
}

# (The window's first activation may move the focus about on a loaded
# machine: the keys start once it has settled.)
sleep 0.5
# Main view: the first Tab reaches BROWSE, whose Return opens the browser,
# which takes the keys (they were left with the hidden BROWSE button, and
# Tab walked the main view's controls under the browser).
press Tab "juce::TextButton 'BROWSE'" || finish "keys only window"
press Return "OBBackButton ''" || finish "keys only window"
press Tab "juce::TabBarButton 'SAMPLE STORE'"
press Tab "juce::TabBarButton 'FILE BROWSER'"
xdotool key Return
sleep 0.5
# A whole round of Tabs stays in the browser and comes back to its tab.
for _ in $(seq 1 8); do
    xdotool key Tab; sleep 0.2
    focus_is "juce::TabBarButton 'FILE BROWSER'" && break
done
focus_is "juce::TabBarButton 'FILE BROWSER'" || fail "a round of Tabs did not come back to the FILE BROWSER tab"
for control in "TextButton 'BROWSE'" OBFilenameBoxTextButton "TextEditor '-" "TextEditor '0.00 st'" \
               "TextButton 'FILE...'" OBPerformanceView "'Off'" UpDownButton OBMainViewScreen; do
    after=$(awk '/^focus OBBackButton/ { on = 1 } on' "$log" | grep -F -- "$control" | head -n 1)
    [ -z "$after" ] || fail "Tab in the library browser reached a control of the main view under it: $after"
done

# The file browser's tree: Down selects the library, Right opens it, Down
# selects its preset and Return loads it; the main view has the keys again.
press Tab "OBFileBrowser::Tree 'Sample List'" || finish "keys only window"
xdotool key Down; sleep 0.3
xdotool key Right; sleep 0.3
xdotool key Down; sleep 0.3
xdotool key Return
wait_for "editor has the focus" 2
wait_match "^modals \[0\] $" 2
xdotool key a
wait_for "note on 72"

# F12 opens the preset editor, which takes the keys as the browser does: a
# round of Tabs from its back button stays among its own controls, and F12
# (a command of the main view) brings the main view back, which plays.
mark=$(wc -l <"$log")
xdotool key F12
waiting focus_is "juce::ImageButton ''" || fail "the preset editor did not take the keys: $(last_with "focus ")"
for _ in $(seq 1 60); do
    xdotool key Tab; sleep 0.1
    [ "$(tail -n +"$mark" "$log" | grep -c "^focus juce::ImageButton '' at 33 28$")" -ge 2 ] && break
done
[ "$(tail -n +"$mark" "$log" | grep -c "^focus juce::ImageButton '' at 33 28$")" -ge 2 ] \
    || fail "a round of Tabs in the preset editor did not come back to its back button"
for control in "TextButton 'BROWSE'" OBFilenameBoxTextButton "TextButton 'FILE...'" OBPerformanceView "'Off'" UpDownButton OBMainViewScreen; do
    after=$(tail -n +"$mark" "$log" | grep -F -- "$control" | head -n 1)
    [ -z "$after" ] || fail "Tab in the preset editor reached a control of the main view under it: $after"
done
xdotool key F12
wait_for "editor has the focus" 3
xdotool key s
wait_for "note on 74"

stop_tool
finish "keys only window"
INNER
)
SHOT="$shot" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
