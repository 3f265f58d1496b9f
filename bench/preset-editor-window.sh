#!/usr/bin/env bash
# A preset author's piano in the preset editor, in a real window on a
# virtual display (tests/host/window_session.sh): 88 keys of 7 velocity
# layers (600 samples, short sine tones) in 8 groups. xdotool works the
# editor as a user does and the script prints, for each step, the wall clock
# until the window showed its result and the times the message thread was
# held for more than 120 ms meanwhile (ob-ui-shot --editor prints those):
# that is what a user feels. Then 600 files are dropped at once on an empty
# group.
#
#   bench/preset-editor-window.sh [--no-build] [--scratch DIR] [--keep]
#
# Figures only: nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
. "$root/bench/bench-common.sh"

do_build=1; keep=0; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --scratch) [ $# -ge 2 ] || { echo "$0: --scratch needs a folder" >&2; exit 2; }; scratch="$2"; shift ;;
        *) echo "usage: $0 [--no-build] [--scratch DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done

ob_bench_build 3 ob-ui-shot
# The drag tool of the window tests lives beside them, not in bin/.
[ "$do_build" = 1 ] && cmake --build "$build" --target ob-xdnd-drag --parallel "${OB_BENCH_JOBS:-${OB_JOBS:-3}}" >/dev/null
ob_bench_scratch ob-preset-editor-window
shot="$build/bin/ob-ui-shot"
drag="$(find "$build" -name ob-xdnd-drag -type f | head -n 1)"
[ -x "$drag" ] || { echo "$0: no ob-xdnd-drag in $build" >&2; exit 1; }

piano="$scratch/piano"
mkdir -p "$piano/samples"
python3 - "$piano" <<'PY'
import math, struct, sys, wave
out = sys.argv[1]
layers = [(1, 18), (19, 36), (37, 54), (55, 72), (73, 90), (91, 108), (109, 127)]
samples = [(key, i, lo, hi) for key in range(21, 109) for i, (lo, hi) in enumerate(layers)][:600]
rate = 22050
for key, i, lo, hi in samples:
    f = 440.0 * 2 ** ((key - 69) / 12.0)
    with wave.open("%s/samples/p%03d_v%d.wav" % (out, key, i + 1), "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(32767 * (0.1 + 0.12 * i) * math.sin(2 * math.pi * f * n / rate)))
                               for n in range(rate // 10)))
groups = {}
for s in samples:
    groups.setdefault((s[0] - 21) // 11, []).append(s)
with open(out + "/Piano.obpreset", "w") as p:
    p.write("<Ombrellophone><groups>\n")
    for g in sorted(groups):
        p.write('<group name="Keys %d">\n' % (g + 1))
        for key, i, lo, hi in groups[g]:
            p.write('<sample path="samples/p%03d_v%d.wav" rootNote="%d" loNote="%d" hiNote="%d" loVel="%d" hiVel="%d"/>\n'
                    % (key, i + 1, key, key, key, lo, hi))
        p.write("</group>\n")
    p.write("</groups></Ombrellophone>\n")
PY
echo '<Ombrellophone><groups><group name="Keys"/></groups></Ombrellophone>' >"$piano/Empty.obpreset"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
held_count() { grep -c "^message thread held" "$log" || true; }
held_since() { grep "^message thread held" "$log" | tail -n +$(($1 + 1)) | sed 's/message thread held //; s/ ms//' | paste -sd, -; }
# step NAME EXPECTED-REGEX ACTION...: runs the action, waits for a line of
# the tool matching the regex, and prints the time and the holds.
step() {
    local name="$1" expect="$2"; shift 2
    local before t0 t1 n
    before=$(held_count); n=$(grep -cE -- "$expect" "$log" || true)
    t0=$(date +%s%N)
    "$@"
    wait_match "$expect" $((n + 1)) || true
    t1=$(date +%s%N)
    sleep 0.5
    printf '  %-40s %7d ms  held: %s\n' "$name" $(((t1 - t0) / 1000000)) "$(held_since "$before")"
}
keys() { xdotool key "$@"; }
shift_click() { xdotool keydown shift; click_at "$1" "$2"; xdotool keyup shift; }
type_value() { click_at "$1" "$2"; sleep 0.4; xdotool key ctrl+a; xdotool type "$3"; xdotool key Return; }
answer_yes() { keys Delete; wait_last "modals " "[1] OBYesNoModal"; keys Tab; wait_match "^focus [^ ]+ 'Yes' at "; locate "focus [^ ]+ 'Yes'"; click_at $pos; }

start_tool "$SCRATCH/editor.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$PIANO/Piano.obpreset" --view 3 --size 1024x768 --window || finish "preset editor window"
settle_window
focus_window "$win" || true
wait_for "samples 600"
sleep 1
echo "piano: 600 samples in 8 groups (click and key steps include about 0.6 s of the script's own waits)"
step "select all 8 groups (shift-click)" "^sample list groups 0-7 rows 600 " shift_click 100 273
geometry "mapper stage"; sx=$x; sy=$y; sh=$h
locate "edit bar Hi Note"; hi_note=$pos
locate "edit bar Low Note"; low_note=$pos
step "lasso 294 regions" " mapper 0-293 fields 0-293 " drag_from $((sx + 100)) $((sy + 5)) $((sx + 586)) $((sy + sh - 5)) 10 0.05
step "type Hi Note 70 for them" " showing 21 21 70 1 18$" type_value $hi_note 70
sleep 0.6
step "type Low Note 40 for them" " showing 21 40 70 1 18$" type_value $low_note 40
sleep 0.6
step "undo" " showing 21 21 70 1 18$" keys ctrl+z
step "redo" " showing 21 40 70 1 18$" keys ctrl+shift+z
step "delete the 294 (answering Yes)" "^samples 306$" answer_yes
sleep 0.6
step "undo the delete" "^samples 600$" keys ctrl+z
step "table view" "^sample table rows at [0-9]+ [0-9]+ [1-9]" click_at 980 62
geometry "sample table rows"; tx=$((x + 100)); ty=$y; rh=$h
step "click a row" " table 0 mapper 0 " click_at $tx $((ty + rh / 2))
step "End" " table 599 mapper 599 " keys End
step "Shift+Home" " table 0-599 mapper 0-599 " keys shift+Home
step "Home" " table 0 mapper 0 " keys Home
step "click group 1" "^sample list groups 0 rows 77 " click_at 100 119
step "seven Down keys in the groups" "^sample list groups 7 rows 61 " keys Down Down Down Down Down Down Down
stop_tool

start_tool "$SCRATCH/drop.log" '^ob-ui-shot editor$' "$SHOT" --editor --preset "$PIANO/Empty.obpreset" --view 3 --size 1024x768 --window || finish "preset editor window"
settle_window
wait_for "samples 0"
sleep 1
drop_all() { "$DRAG" "$win" 600 200 "$PIANO"/samples/*.wav >"$SCRATCH/drag.log" 2>&1; }
echo "an empty group"
step "drop 600 files" "^samples 600$" drop_all
sleep 3
echo "  held afterwards (loading, painting 600 regions over each other): $(held_since 0)"
stop_tool
finish "preset editor window"
INNER
)
SHOT="$shot" DRAG="$drag" PIANO="$piano" OB_SCREEN=1400x1000 \
    timeout 600 "$root/tests/host/window_session.sh" "$scratch/session" bash -c "$inner"
