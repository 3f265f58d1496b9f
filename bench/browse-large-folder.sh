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
cd "$(dirname "$0")/.."

build=1; keep=0; files=20000; presets=200; runs=3; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build=0 ;;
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
for pair in "--files:$files" "--presets:$presets" "--runs:$runs"; do
    case "${pair#*:}" in
        ''|*[!0-9]*|0) echo "$0: ${pair%%:*} needs a whole number above 0, not '${pair#*:}'" >&2; exit 2 ;;
    esac
done

bdir="${OB_BUILD_DIR:-$PWD/build}"
if [ "$build" = 1 ]; then
    cmake --build "$bdir" --target ob-browse --parallel "${OB_JOBS:-3}" >/dev/null
fi
[ -x "$bdir/bin/ob-browse" ] || { echo "no $bdir/bin/ob-browse (build first)" >&2; exit 1; }

# Only a scratch folder made here is removed at the end: one given with
# --scratch may hold the user's own files.
if [ -z "$scratch" ]; then
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/ob-browse-large.XXXXXX")"
    [ "$keep" = 1 ] || trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch/home/config" "$scratch/home/tmp" "$scratch/Empty"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" TMPDIR="$scratch/home/tmp"

folder="$scratch/Samples"
mkdir -p "$folder"
(cd "$folder" && seq -f "Sample %05g.wav" 1 "$files" | xargs -d '\n' touch)
for p in $(seq 1 "$presets"); do
    echo '<Ombrellophone><groups><group/></groups></Ombrellophone>' >"$folder/Preset $p.obpreset"
done
echo "entries: $(ls "$folder" | wc -l)"

db="$scratch/SampleLibrary.db"
seconds() { local start=$(date +%s.%N); "$@" >/dev/null 2>&1; local rc=$?; echo "$(echo "$(date +%s.%N) - $start" | bc) s (exit $rc)"; }

# The first run registers the presets in the database; the runs after it
# are what opening the folder again costs.
echo "first open (registers the presets): $(seconds "$bdir/bin/ob-browse" "$folder" --db "$db")"
for r in $(seq 1 "$runs"); do
    echo "open $r:                  $(seconds "$bdir/bin/ob-browse" "$folder" --db "$db")"
    echo "start-up alone $r:        $(seconds "$bdir/bin/ob-browse" "$scratch/Empty" --db "$db")"
done
