#!/usr/bin/env bash
# A folder of many samples and a few presets opened in the file browser
# (ob-browse lists it as the browser's tree does, on one thread), against the
# start-up alone (ob-browse on an empty folder).
#
#   bench/browse-large-folder.sh [--no-build] [--files N] [--presets N] [--runs N] [--scratch DIR] [--keep]
#
# Defaults: 20,000 ".wav" files and 200 presets, 3 runs each.
# Figures only: nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
. "$root/bench/bench-common.sh"

do_build=1; keep=0; files=20000; presets=200; runs=3; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --files|--presets|--runs|--scratch)
            [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            case "$1" in
                --files) files="$2" ;;
                --presets) presets="$2" ;;
                --runs) runs="$2" ;;
                --scratch) scratch="$2" ;;
            esac
            shift ;;
        *) echo "usage: $0 [--no-build] [--files N] [--presets N] [--runs N] [--scratch DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
ob_bench_numbers 1 "--files:$files" "--presets:$presets" "--runs:$runs"

ob_bench_build 3 ob-browse
ob_bench_scratch ob-browse-large
mkdir -p "$scratch/Empty"

folder="$scratch/Samples"
mkdir -p "$folder"
(cd "$folder" && seq -f "Sample %05g.wav" 1 "$files" | xargs -d '\n' touch)
for p in $(seq 1 "$presets"); do
    echo '<Ombrellophone><groups><group/></groups></Ombrellophone>' >"$folder/Preset $p.obpreset"
done
echo "entries: $(ls "$folder" | wc -l)"

db="$scratch/SampleLibrary.db"

# The first run registers the presets in the database; the runs after it
# are what opening the folder again costs.
echo "first open (registers the presets): $(ob_bench_time "$bin" "$folder" --db "$db")"
for r in $(seq 1 "$runs"); do
    echo "open $r:                  $(ob_bench_time "$bin" "$folder" --db "$db")"
    echo "start-up alone $r:        $(ob_bench_time "$bin" "$scratch/Empty" --db "$db")"
done
