#!/usr/bin/env bash
# The engine's render cost in instructions, counted by valgrind's callgrind:
# the same notes rendered from memory at blocks 64 and 512, with the
# interpolation loop the engine chose ("best") and with the scalar loop.
# Instruction counts do not move with the machine's load the way timings do,
# so two builds can be compared on a busy or virtual machine.
#
#   bench/engine-instructions.sh [--no-build] [--voices N] [--seconds S] [--blocks "64 512"]
#                                [--kernels "best scalar"] [--jobs J] [--scratch DIR] [--keep] [--cache]
#
# --voices     stereo voices (default 256: 8 notes of 32 layers)
# --seconds    how long the notes are held (default 2)
# --jobs       callgrind runs at once (default 2; each takes one core)
# --cache      also simulate the caches (a 32 KiB first level and a 512 KiB
#              last level, this machine's L1 and L2 a core) and print the
#              cache lines read or written past the last level a voice a
#              block: what the render fetches again every block, which
#              instructions alone do not show (slower: about twice as long)
# --keep       keep the scratch folder with the callgrind outputs
#              (`callgrind_annotate --auto=no DIR/cg-best-64.out` shows where they go)
#
# Counted: everything OBAudioProcessor::processBlock runs (the note starts,
# the voices, the buses, the limiter), nothing of the harness around it.
# "per frame and voice" is the count over (audio frames x voices); the
# set-up a voice a block and the work a frame follow from the two block
# sizes: count/frame/voice = frame + setup / block.
# A benchmark, not a test: it prints figures and never fails on them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
do_build=1
keep=0
scratch=""
voices=256
seconds=2
blocks="64 512"
kernels="best scalar"
jobs=2
cache=0
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --scratch) scratch="$2"; shift ;;
        --voices) voices="$2"; shift ;;
        --seconds) seconds="$2"; shift ;;
        --blocks) blocks="$2"; shift ;;
        --kernels) kernels="$2"; shift ;;
        --jobs) jobs="$2"; shift ;;
        --cache) cache=1 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }

. "$root/bench/bench-common.sh"
ob_bench_scratch ob-engine-instructions
ob_bench_build 3 ob-engine-bench


"$bin" fixtures "$scratch" --voices "$voices" --seconds "$seconds" --many 0 > "$scratch/fixtures.txt"
[ "$(val "$scratch/fixtures.txt" fixtures)" = ok ] || { cat "$scratch/fixtures.txt"; exit 1; }
preset="$scratch/one/layers.obpreset"
midi="$scratch/notes-$voices.mid"

run() {   # kernel block
    local env=()
    [ "$1" = best ] || env=(OB_RENDER_KERNEL="$1")
    local sim=()
    [ "$cache" = 1 ] && sim=(--cache-sim=yes --D1=32768,8,64 --LL=524288,8,64)
    env "${env[@]}" valgrind --tool=callgrind "${sim[@]}" --toggle-collect='OBAudioProcessor::processBlock*' \
        --callgrind-out-file="$scratch/cg-$1-$2.out" \
        "$bin" render "$preset" "$midi" --mode memory --block "$2" > "$scratch/render-$1-$2.txt" 2> "$scratch/valgrind-$1-$2.txt"
}

pids=()
for k in $kernels; do
    for b in $blocks; do
        run "$k" "$b" &
        pids+=($!)
        if [ "${#pids[@]}" -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
    done
done
wait

# Instructions a frame of one voice for one run.
ipf() {   # kernel block
    local o="$scratch/render-$1-$2.txt" c="$scratch/cg-$1-$2.out"
    local ir; ir="$(grep -m1 '^totals:' "$c" 2>/dev/null | awk '{print $2}')"
    awk -v ir="$ir" -v s="$(val "$o" audio_seconds)" -v v="$(val "$o" voices)" \
        'BEGIN { if (ir == "" || s + 0 == 0 || v + 0 == 0) print ""; else printf "%.2f", ir / (s * 48000 * v) }'
}

echo "Engine render in instructions (callgrind), from memory, 48 kHz: $voices stereo voices, notes held $seconds s"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
for k in $kernels; do
    kname="$k"
    [ "$k" = best ] && kname="best ($(val "$scratch/render-best-${blocks%% *}.txt" kernel))"
    printf "%-14s" "$kname"
    for b in $blocks; do
        printf " | block %4s: %7s a frame and voice (sounding %s)" "$b" "$(ipf "$k" "$b")" "$(val "$scratch/render-$k-$b.txt" sounding_voices)"
    done
    echo
done
small="${blocks%% *}"; large="${blocks##* }"
for k in $kernels; do
    a="$(ipf "$k" "$small")"; z="$(ipf "$k" "$large")"
    awk -v k="$k" -v a="$a" -v z="$z" -v s="$small" -v l="$large" 'BEGIN {
        if (a == "" || z == "" || s == l) exit
        setup = (a - z) / (1 / s - 1 / l); frame = z - setup / l
        printf "%-6s block %s against %s: %+.1f%% (target at most +10%%); set-up %.0f instructions a voice a block, %.2f a frame and voice\n", k, s, l, 100 * (a / z - 1), setup, frame
    }'
done
# Last-level misses (reads and writes) a voice a block, and the part of
# them that comes with every block (the same split as the instructions).
if [ "$cache" = 1 ]; then
    llm() {   # kernel block: total DLmr + DLmw
        awk '/^events:/ { for (i = 2; i <= NF; i++) col[$i] = i - 1 }
             /^totals:/ { print $(col["DLmr"] + 1) + $(col["DLmw"] + 1); exit }' "$scratch/cg-$1-$2.out"
    }
    for k in $kernels; do
        a="$(llm "$k" "$small")"; z="$(llm "$k" "$large")"
        awk -v k="$k" -v a="$a" -v z="$z" -v s="$small" -v l="$large" \
            -v f="$(val "$scratch/render-$k-$small.txt" audio_seconds)" -v v="$voices" 'BEGIN {
            if (a == "" || z == "" || s == l || f + 0 == 0) exit
            n = f * 48000 * v
            ps = a / (n / s); pl = z / (n / l)
            setup = (a - z) / (n * (1 / s - 1 / l))
            printf "%-6s last-level cache misses a voice a block: %.2f at block %s, %.2f at block %s; %.2f of them come with every block\n", k, ps, s, pl, l, setup
        }'
    done
fi

set -- $kernels
if [ $# -ge 2 ]; then
    for b in $blocks; do
        awk -v b="$b" -v x="$(ipf "$1" "$b")" -v y="$(ipf "$2" "$b")" -v n1="$1" -v n2="$2" \
            'BEGIN { if (x != "" && y != "" && x + 0 > 0) printf "block %s: %s takes %.2fx the instructions of %s\n", b, n2, y / x, n1 }'
    done
fi
[ "$keep" = 1 ] && echo "callgrind outputs kept in $scratch"
exit 0
