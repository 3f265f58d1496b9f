#!/usr/bin/env bash
# A long set of preset switches, twice: ob-preset-soak with the editor open
# on a virtual display (arrows, browser, recent files, an SFZ import and
# host state restores into one processor while a thread renders with notes
# held), then the standalone program in a real window whose preset arrows
# are clicked back and forth over the same library. Both print resident
# memory, file descriptors and threads (and more) every so many switches.
#
#   bench/preset-switch-soak.sh [--no-build] [--switches N (2000)] [--every N (200)]
#                               [--clicks N (400)] [--scratch DIR (/tmp/ob-preset-soak)]
#
# Nothing passes or fails: the figures should flatten after the first
# switches (bench/README.md).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
switches=2000 every=200 clicks=400 scratch=/tmp/ob-preset-soak build_first=1
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build_first=0; shift ;;
        --switches) switches="$2"; shift 2 ;;
        --every) every="$2"; shift 2 ;;
        --clicks) clicks="$2"; shift 2 ;;
        --scratch) scratch="$2"; shift 2 ;;
        *) echo "usage: $0 [--no-build] [--switches N] [--every N] [--clicks N] [--scratch DIR]" >&2; exit 2 ;;
    esac
done
for n in "$switches" "$every" "$clicks"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "$0: counts are whole numbers from 1" >&2; exit 2; }
done
if [ "$build_first" = 1 ]; then
    cmake --build "$build" --parallel 4 --target ob-preset-soak Ombrellophone_Standalone
fi
app="$build/targets/Ombrellophone_artefacts/RelWithDebInfo/Standalone/Ombrellophone"
[ -x "$app" ] || app="$(find "$build/targets" -path '*Standalone/Ombrellophone' -type f | head -n 1)"
session="$root/tests/host/window_session.sh"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== ob-preset-soak, editor open"
timeout 3600 bash "$session" "$scratch/processor" "$build/bin/ob-preset-soak" --switches "$switches" --every "$every" \
    --scratch "$scratch/processor/fixtures" --editor

echo "== the standalone program, its arrows clicked $clicks times"
inner=$(cat <<'INNER'
set -u
skip_first_run
# The library the processor soak wrote, copied into this session's own.
cp -r "$FIXTURES/Soak Library" "$SCRATCH/library/Soak"
"$APP" "$SCRATCH/library/Soak/1 Plain.obpreset" >"$SCRATCH/app.log" 2>&1 &
pid=$!
win=$(find_window '^Ombrellophone$' "$pid")
[ -n "$win" ] || { echo "no window appeared"; cat "$SCRATCH/app.log"; exit 1; }
sleep 3
# The name box's arrows, where the main view puts them in a window at its
# design size (the window manager places it in the middle of the screen).
read -r wx wy < <(xdotool getwindowgeometry "$win" | awk '/Position/ { split ($2, p, ","); print p[1], p[2] }')
report() {
    printf "%6d %9s %4s %7s %6s %9s\n" "$1" "$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")" \
        "$(ls "/proc/$pid/fd" | wc -l)" "$(ls "/proc/$pid/task" | wc -l)" \
        "$(find "$TMPDIR" -mindepth 1 | wc -l)" "$(cat "$XDG_CONFIG_HOME"/Ombrellophone/*.log 2>/dev/null | wc -c)"
}
printf "%6s %9s %4s %7s %6s %9s\n" clicks "RSS KiB" fds threads temp "log B"
report 0
n=0
while [ "$n" -lt "$CLICKS" ]; do
    for _ in 1 2 3 4; do xdotool mousemove $((wx + 516)) $((wy + 54)) click 1 sleep 0.25; n=$((n + 1)); done
    for _ in 1 2 3 4; do xdotool mousemove $((wx + 232)) $((wy + 54)) click 1 sleep 0.25; n=$((n + 1)); done
    [ $((n % 40)) -eq 0 ] && report "$n"
done
sleep 1
echo "presets loaded: $(grep -c 'Loading preset from' "$XDG_CONFIG_HOME"/Ombrellophone/*.log)"
close_window "$win" "$pid" || { echo "the program did not quit with its window"; exit 1; }
INNER
)
APP="$app" CLICKS="$clicks" FIXTURES="$scratch/processor/fixtures" timeout 3600 bash "$session" "$scratch/standalone" bash -c "$inner"
