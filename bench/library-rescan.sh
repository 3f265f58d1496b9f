#!/usr/bin/env bash
# A large sample-library folder (20,000 presets by default, in nested folders,
# every other folder a library) indexed into a fresh library database: the
# first index, a search, a rescan of the same folder, and a rescan while
# another program searches and makes a folder in the same database (it must
# not meet "database is locked").
#
#   bench/library-rescan.sh [--no-build] [--tops N] [--scratch DIR] [--keep]
#
# --tops N: N top folders of 10 x 10 folders of 10 presets (N x 1,000 presets).
# Figures only: nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"

do_build=1; keep=0; tops=20; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --tops|--scratch) [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            if [ "$1" = --scratch ]; then scratch="$2"; else tops="$2"; fi; shift ;;
        *) echo "usage: $0 [--no-build] [--tops N] [--scratch DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
case "$tops" in
    ''|*[!0-9]*|0) echo "$0: --tops needs a whole number above 0, not '$tops'" >&2; exit 2 ;;
esac

. "$root/bench/bench-common.sh"
ob_bench_build 3 ob-db ob-browse
ob_bench_scratch ob-library-rescan

lib="$scratch/Libraries"
names=(Pad Lead Bass Keys Strings Brass Choir Organ Bell Pluck)
for t in $(seq -w 0 $((tops - 1))); do
    for s in $(seq 0 9); do
        for l in $(seq 0 9); do
            if [ $((l % 2)) = 0 ]; then dir="$lib/Top $t/Sub $s/Lib $t-$s-$l"; else dir="$lib/Top $t/Sub $s/Folder $t-$s-$l"; fi
            mkdir -p "$dir"
            [ $((l % 2)) = 0 ] && echo "<OmbrellophoneLibraryInfo name=\"Lib $t-$s-$l\"/>" >"$dir/OBLibraryInfo.xml"
            for p in $(seq 0 9); do
                echo '<Ombrellophone><groups><group/></groups></Ombrellophone>' >"$dir/${names[$p]} $t-$s-$l.obpreset"
            done
        done
    done
done
echo "presets: $(find "$lib" -name '*.obpreset' | wc -l)"

db="$scratch/SampleLibrary.db"

echo "first index:            $(ob_bench_time "$build/bin/ob-db" "$db" --rebuild "$lib")"
echo "search 'Pad 3-4':       $(ob_bench_time "$build/bin/ob-browse" "$lib" --db "$db" --search "Pad 3-4")"
echo "rescan:                 $(ob_bench_time "$build/bin/ob-db" "$db" --rebuild "$lib")"

"$build/bin/ob-db" "$db" --rebuild "$lib" >/dev/null 2>&1 &
rescan=$!
sleep 2
echo "search during a rescan: $(ob_bench_time "$build/bin/ob-browse" "$lib" --db "$db" --search "Pad 3-4")"
out="$scratch/mkdir.txt"
start=$(date +%s.%N)
"$build/bin/ob-browse" "$lib" --db "$db" --mkdir "$lib/Top 00" "New Folder" >"$out" 2>&1 || true
echo "new folder during a rescan (waits for the rescan's index writes): $(echo "$(date +%s.%N) - $start" | bc) s"
grep -qi "locked" "$out" && echo "  it met 'database is locked'"
wait "$rescan"
echo "rescan with the others: done"
