#!/usr/bin/env bash
# Load time against the number of sounds: presets of 1,000 to 30,000 sounds
# (groups of 16, a short file each, as a large SFZ import makes them), loaded
# to status complete in streaming and in memory mode with the page cache
# warm, beside a plain read() of the bytes the preload must read. A load that
# grows linearly takes about 10x the time of 1,000 sounds at 10,000 and 3x the
# time of 10,000 at 30,000.
#
#   bench/load-scaling.sh [--no-build] [--counts 1000,3000,10000,30000] [--scratch DIR] [--keep]
#
# Figures only: nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"

do_build=1; keep=0; counts="1000,3000,10000,30000"; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --counts|--scratch) [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            if [ "$1" = --scratch ]; then scratch="$2"; else counts="$2"; fi; shift ;;
        *) echo "usage: $0 [--no-build] [--counts LIST] [--scratch DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
if ! [[ "$counts" =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]]; then
    echo "$0: --counts needs whole numbers above 0 separated by commas, not '$counts'" >&2; exit 2
fi

. "$root/bench/bench-common.sh"
ob_bench_build 6 ob-engine-bench
ob_bench_scratch ob-load-scaling

"$bin" fixtures "$scratch" --voices 64 --seconds 0.1 --sample-seconds 1 --layers 1 --many 0 --scale "$counts" > "$scratch/fixtures.txt"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "Load scaling: presets of N sounds in groups of 16, a short stereo file each, page cache warm"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A seconds
for mode in stream memory; do
    echo
    echo "$mode mode"
    printf "%7s | %9s %11s | %12s %10s | %11s %13s\n" "sounds" "load s" "ms a sound" "plain read s" "load/plain" "teardown s" "peak RSS MiB"
    for n in ${counts//,/ }; do
        out="$scratch/load-$mode-$n.txt"
        "$bin" load "$scratch/scale/$n/scale-$n.obpreset" --mode "$mode" > "$out" || true
        load="$(val "$out" load_seconds)"
        seconds[$mode-$n]="$load"
        printf "%7s | %9s %11s | %12s %10s | %11s %13s\n" "$(val "$out" sounds)" "$load" \
            "$(awk -v s="$load" -v n="$n" 'BEGIN { printf "%.3f", 1000 * s / n }')" "$(val "$out" plain_read_seconds)" \
            "$(ratio "$load" "$(val "$out" plain_read_seconds)")" "$(val "$out" teardown_seconds)" \
            "$(awk -v k="$(val "$out" peak_rss_kib)" 'BEGIN { printf "%.0f", k / 1024 }')"
    done
    if [ -n "${seconds[$mode-1000]:-}" ] && [ -n "${seconds[$mode-10000]:-}" ]; then
        echo "   10,000 sounds take $(ratio "${seconds[$mode-10000]}" "${seconds[$mode-1000]}")x the time of 1,000 (goal: within 10x)"
    fi
    if [ -n "${seconds[$mode-10000]:-}" ] && [ -n "${seconds[$mode-30000]:-}" ]; then
        echo "   30,000 sounds take $(ratio "${seconds[$mode-30000]}" "${seconds[$mode-10000]}")x the time of 10,000 (goal: within 3x)"
    fi
done
[ "$keep" = 1 ] && echo "outputs kept in $scratch"
exit 0
