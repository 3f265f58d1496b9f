#!/usr/bin/env bash
# Files dragged onto the whole editor in a real window as a desktop file
# manager drags them, through the X drag-and-drop protocol (ob-xdnd-drag):
# a preset whose name has a space, an "é", a "#", a "%" and a "+" (sent
# percent-encoded, CRLF-separated) loads; a file of a kind nothing takes is
# refused (nothing loads, no dialog), and the next drop at the same place
# still loads, also after a drag offered as text; a URI with the host's name, LF-separated with a trailing NUL,
# loads; of two presets dropped at once the first loads. In the preset
# editor, samples dropped on the sample list are added, also after one that
# was carried over the list and refused elsewhere. The tool prints the
# current preset, the count of samples and the dialogs on its stack (each
# load's one loading dialog stacked once).
#
#   file_drop_window.sh OB-UI-SHOT OB-XDND-DRAG SCRATCH
set -u
shot="$1"
drag="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run

presets="$SCRATCH/Dropped Files"
mkdir -p "$presets"
preset='<Ombrellophone><groups><group/></groups></Ombrellophone>'
for name in "Start" "Café Strings #2 100% a+b" "Second" "Third" "Hosted é" "Offered As Text"; do
    echo "$preset" >"$presets/$name.obpreset"
done
echo "not a preset" >"$presets/notes.txt"

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --preset "$presets/Start.obpreset" --window || finish "file drop window"
settle_window || finish "file drop window"
wait_for "current preset: $presets/Start.obpreset"
wait_for "modals [0] "

# drop_files [OPTIONS] PATH...: one drag from outside onto the middle of the
# main view; the drag tool must see the drop through to its end.
drop_files() {
    "$DRAG" "$win" 400 190 "$@" >>"$SCRATCH/drag.log" 2>&1 || fail "the drag of $* did not finish (see $SCRATCH/drag.log)"
}

# loaded NAME [COUNT]: the preset NAME becomes current (COUNT times in all)
# and its load ends with no dialog left.
loaded() {
    wait_for "current preset: $presets/$1.obpreset" "${2:-1}" || return 1
    wait_last "modals " "[0] "
}

drop_files "$presets/Café Strings #2 100% a+b.obpreset"
loaded "Café Strings #2 100% a+b"

# Refused: nothing loads and no dialog opens. A drop that does load comes
# after it, so the refused one has had its turn when that one is seen.
drop_files "$presets/notes.txt"
drop_files "$presets/Second.obpreset"
loaded "Second"
[ "$(count_lines "current preset: $presets/Café Strings #2 100% a+b.obpreset")" -eq 1 ] \
    || fail "a preset loaded again after the refused drop"
grep -q "OBSimpleMessageModal" "$log" && fail "a message was shown for the refused drop"

# Offered as text before the URI list (as text from another program is), the
# drag is a text drag, which nothing takes; the next file drop still loads.
drop_files --text-first "$presets/Offered As Text.obpreset"
drop_files --host "$(hostname)" --lf --nul "$presets/Hosted é.obpreset"
loaded "Hosted é"
grep -q "Offered As Text" "$log" && fail "a drag offered as text loaded its file"

drop_files "$presets/Third.obpreset" "$presets/Second.obpreset"
loaded "Third"
[ "$(count_lines "current preset: $presets/Second.obpreset")" -eq 1 ] || fail "the second of two dropped presets loaded too"
# Each load shows its one loading dialog, once on the stack.
grep -qE '^modals \[[0-9]+\] .*OBSampleLoadingModal,OBSampleLoadingModal' "$log" \
    && fail "a load stacked the loading dialog more than once"

stop_tool

# The preset editor: a sample dropped on the sample list is added to the
# selected group; one dragged over the list and on to the groups panel,
# where nothing takes it, is refused there without harm, and the next drop on
# the list adds it.
wav() {
    printf 'RIFF\xc4\x0f\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\xa0\x0f\x00\x00' >"$1"
    head -c 4000 /dev/zero >>"$1"
}
wav "$presets/one.wav"
wav "$presets/Tone é 2.wav"
echo '<Ombrellophone><groups><group name="G1"><sample path="one.wav" rootNote="60"/></group></groups></Ombrellophone>' >"$presets/Samples.obpreset"

start_tool "$SCRATCH/sample-editor.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --preset "$presets/Samples.obpreset" --view 3 --size 1024x668 --window || finish "file drop window"
settle_window || finish "file drop window"
wait_for "samples 1"

# The list (its mapper) fills the right of the window's upper half; the
# groups panel is on the left.
"$DRAG" "$win" 600 200 "$presets/Tone é 2.wav" >>"$SCRATCH/drag.log" 2>&1 || fail "the drag onto the sample list did not finish"
wait_for "samples 2"
"$DRAG" --from 600 200 --steps 12 "$win" 100 400 "$presets/Tone é 2.wav" >>"$SCRATCH/drag.log" 2>&1 \
    || fail "the drag from the sample list to the groups panel did not finish"
"$DRAG" "$win" 600 200 "$presets/one.wav" >>"$SCRATCH/drag.log" 2>&1 || fail "the drag after the refused one did not finish"
wait_for "samples 3"
[ "$(count_matches '^samples ')" -eq 3 ] || fail "the refused drop changed the samples"

stop_tool
finish "file drop window"
INNER
)
SHOT="$shot" DRAG="$drag" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
