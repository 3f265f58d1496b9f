#!/usr/bin/env bash
# A large collection in the library browser: 100,000 presets in 2,000
# libraries by default (20 folders of 100 libraries of 50 presets, names in
# several scripts, every seventh one long), indexed into a fresh library
# database by a rescan, then walked by ob-library-walk: the screen made, a
# folder and a library opened, searches, every item opened and the tree
# scrolled to its end, and 5,000 presets marked as favourites.
#
#   bench/library-browser-large.sh [--no-build] [--folders N] [--libraries N] [--presets N]
#                                  [--scratch DIR] [--keep] [--no-expand]
#
# --folders N: top folders; --libraries N: libraries in each; --presets N: presets in each.
# Figures only: nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
. "$root/bench/bench-common.sh"

do_build=1; keep=0; folders=20; libraries=100; presets=50; scratch=""; expand=()
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --no-expand) expand=(--no-expand) ;;
        --folders|--libraries|--presets|--scratch)
            [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            case "$1" in
                --folders) folders="$2" ;;
                --libraries) libraries="$2" ;;
                --presets) presets="$2" ;;
                --scratch) scratch="$2" ;;
            esac
            shift ;;
        *) echo "usage: $0 [--no-build] [--folders N] [--libraries N] [--presets N] [--scratch DIR] [--keep] [--no-expand]" >&2; exit 2 ;;
    esac
    shift
done
ob_bench_numbers 1 "--folders:$folders" "--libraries:$libraries" "--presets:$presets"

ob_bench_build 3 ob-db ob-library-walk
ob_bench_scratch ob-library-browser

lib="$scratch/Libraries"
python3 - "$lib" "$folders" "$libraries" "$presets" <<'PY'
import os, sys
root, folders, libraries, presets = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
names = ["Grand Piano Ensemble Très Réverbéré", "Струнный оркестр и хор", "Ορχήστρα εγχόρδων", "和太鼓と尺八のアンサンブル",
         "가야금 산조", "عود وقانون", "Synthé analogique à l'ancienne", "古筝与二胡"]
kinds = ["Pad", "Lead", "Bass", "Keys", "Strings", "Brass", "Choir", "Organ", "Bell", "Pluck"]
for v in range(folders):
    for l in range(libraries):
        library = f"{names[(v * libraries + l) % len(names)]} {v:02d}-{l:03d}"
        folder = os.path.join(root, f"Vendor {v:02d}", library)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "OBLibraryInfo.xml"), "w") as f:
            f.write(f'<OmbrellophoneLibraryInfo name="{library}"/>\n')
        for p in range(presets):
            long = " with a very long descriptive name that goes on and on" if p % 7 == 0 else ""
            name = f"{kinds[p % 10]} {names[p % len(names)]} {v:02d}-{l:03d}-{p:02d}{long}.obpreset"
            with open(os.path.join(folder, name), "w") as f:
                f.write("<Ombrellophone><groups><group/></groups></Ombrellophone>\n")
PY
echo "presets: $(find "$lib" -name '*.obpreset' | wc -l) in $((folders * libraries)) libraries"

db="$scratch/SampleLibrary.db"
start=$(date +%s.%N)
"$build/bin/ob-db" "$db" --rebuild "$lib" >/dev/null
echo "first index (rescan): $(echo "$(date +%s.%N) - $start" | bc) s"
echo "library browser walk (time of each step, resident memory after it):"
"$build/bin/ob-library-walk" "$lib" --db "$db" --search "Pad" --search "Ορχήστρα" --search "e" --search "00-000" \
    --search "zzz" --favourites 5000 "${expand[@]}"
