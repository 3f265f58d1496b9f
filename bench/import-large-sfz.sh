#!/usr/bin/env bash
# ob-import converting large SFZ instruments: one sample for every region,
# every region naming a sample that is missing, and all naming one missing
# sample, against the start-up alone (a one-region instrument).
#
#   bench/import-large-sfz.sh [--no-build] [--regions N] [--runs N] [--scratch DIR] [--keep]
#
# Defaults: 50,000 regions, 3 runs each. Figures only: nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
. "$root/bench/bench-common.sh"

do_build=1; keep=0; regions=50000; runs=3; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --regions|--runs|--scratch)
            [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            case "$1" in
                --regions) regions="$2" ;;
                --runs) runs="$2" ;;
                --scratch) scratch="$2" ;;
            esac
            shift ;;
        *) echo "usage: $0 [--no-build] [--regions N] [--runs N] [--scratch DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
ob_bench_numbers 1 "--regions:$regions" "--runs:$runs"

ob_bench_build 3 ob-import
ob_bench_scratch ob-import-large
mkdir -p "$scratch/Samples"

# A short silent sample that every region of the first instrument plays.
printf 'RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
    >"$scratch/Samples/Soft Piano C4.wav"

# instrument FILE SAMPLE-PATTERN: N regions in groups of 100, a line each;
# "%d" in the pattern is the region's number.
instrument() {
    awk -v n="$regions" -v pattern="$2" 'BEGIN {
        print "<global> ampeg_release=0.3"
        for (i = 0; i < n; ++i) {
            if (i % 100 == 0) printf "<group> lovel=%d hivel=127 seq_length=4 seq_position=%d\n", (i / 100) % 128, (i / 100) % 4 + 1
            printf "<region> sample=%s lokey=%d hikey=%d pitch_keycenter=%d tune=3 // region %d\n", "Samples/" sprintf (pattern, i), i % 128, i % 128, i % 128, i
        }
    }' >"$1"
}
instrument "$scratch/present.sfz" "Soft Piano C4.wav"
instrument "$scratch/missing-each.sfz" "Missing %d.wav"
instrument "$scratch/missing-one.sfz" "Missing.wav"
printf '<region> sample=Samples/Soft Piano C4.wav\n' >"$scratch/one.sfz"
echo "regions: $regions ($(du -h "$scratch/present.sfz" | cut -f1) an instrument)"

for r in $(seq 1 "$runs"); do
    echo "samples present $r:         $(ob_bench_time "$bin" --sfz "$scratch/present.sfz")"
    echo "each sample missing $r:     $(ob_bench_time "$bin" --sfz "$scratch/missing-each.sfz")"
    echo "one sample missing $r:      $(ob_bench_time "$bin" --sfz "$scratch/missing-one.sfz")"
    echo "start-up alone $r:          $(ob_bench_time "$bin" --sfz "$scratch/one.sfz")"
done
