#!/usr/bin/env bash
# The engine benchmark: our engine and FluidSynth rendering the same sample at
# the same pitches, on one core, at 48 kHz, printed side by side.
#
#   bench/engine-vs-fluidsynth.sh [--no-build] [--quick] [--scratch DIR] [--keep]
#
# --no-build   use the ob-engine-bench already in $OB_BUILD_DIR/bin (default build/)
# --quick      shorter renders and a smaller many-sounds preset (a smoke run)
# --scratch    where the fixtures and outputs go (default: a new folder in /tmp)
# --keep       keep the scratch folder
#
# A benchmark, not a test: it prints figures and never fails on them. It exits
# non-zero only when something could not run at all.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
do_build=1
quick=0
keep=0
scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --quick) quick=1 ;;
        --keep) keep=1 ;;
        --scratch) scratch="$2"; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

. "$root/bench/bench-common.sh"
ob_bench_scratch ob-engine-bench
ob_bench_build 6 ob-engine-bench

if ! command -v fluidsynth >/dev/null; then
    echo "installing fluidsynth..." >&2
    if [ "$(id -u)" = 0 ]; then apt-get install -y fluidsynth >/dev/null; else sudo apt-get install -y fluidsynth >/dev/null; fi
fi

# CPUs: the render on the first one this shell may use; the streaming threads
# of our engine on the next one.
cpus=($(python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))'))
cpu="${cpus[0]}"
cpu2="${cpus[1]:-${cpus[0]}}"

# Each figure is the best of $repeat runs (the slow ones are other work on the machine).
if [ "$quick" = 1 ]; then seconds=2; many=100; counts="64,256"; repeat=1; else seconds=6; many=500; counts="64,256,1024"; repeat=3; fi

# "sounding" (busy wave players) with a mark when it differs from the voices the notes start.
snd() { local v s; v="$(val "$1" voices)"; s="$(val "$1" sounding_voices)"; if [ -n "$s" ] && [ "$s" != "$v" ]; then echo "$s!"; else echo "$s"; fi; }
fmt() { awk -v v="$1" 'BEGIN { if (v == "") print "-"; else printf "%.0f", v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
pct() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.1f%%", 100 * a / b }'; }

"$bin" fixtures "$scratch" --voices "$counts" --seconds "$seconds" --many "$many" > "$scratch/fixtures.txt"
capped="$(val "$scratch/fixtures.txt" voices_capped)"
[ -z "$capped" ] || echo "note: --voices above the harness's cap ($capped voices): that row plays the cap" >&2
[ "$(val "$scratch/fixtures.txt" fixtures)" = ok ] || { cat "$scratch/fixtures.txt"; exit 1; }

# The renders play the layered preset and bank: N stereo voices are
# ceil(N / layers) held notes, each sounding every layer.
one="$scratch/one/layers.obpreset"
sf2="$scratch/layers.sf2"
base_sf2="$scratch/one.sf2"
layers="$(val "$scratch/fixtures.txt" layers)"
empty="$scratch/empty.mid"

IFS=, read -ra ns <<< "$counts"
top="${ns[${#ns[@]}-1]}"

# That FluidSynth plays what we think, at the largest count: length, level,
# pitch, its default interpolation, and no note stolen.
taskset -c "$cpu" "$bin" fluid-check "$sf2" "$scratch/notes-$top.mid" --layers "$layers" > "$scratch/fluid-check.txt" || true

# From memory at blocks 512 and 64. Our engine renders with the interpolation
# loop it chose for this processor ("best") and with the scalar loop it had
# before the vector ones, run after run in turn in one process, so that both
# see the same machine load: the scalar figure is the earlier engine's.
blocks="512 64"
for n in "${ns[@]}"; do
    mid="$scratch/notes-$n.mid"
    for b in $blocks; do
        taskset -c "$cpu" "$bin" render "$one" "$mid" --mode memory --block "$b" --kernels best,scalar --repeat "$repeat" > "$scratch/ours-memory-$n-$b.txt" || true
        taskset -c "$cpu" "$bin" fluid "$sf2" "$mid" "$empty" --block "$b" --interp 1 --layers "$layers" --repeat "$repeat" > "$scratch/fluid-linear-$n-$b.txt" || true
        taskset -c "$cpu" "$bin" fluid "$sf2" "$mid" "$empty" --block "$b" --layers "$layers" --repeat "$repeat" > "$scratch/fluid-$n-$b.txt" || true
    done
    taskset -c "$cpu,$cpu2" "$bin" render "$one" "$mid" --mode stream --block 512 --repeat "$repeat" > "$scratch/ours-stream-$n.txt" || true
done
taskset -c "$cpu" "$bin" render "$one" "$scratch/notes-$top.mid" --mode memory --block 512 --search --repeat "$repeat" > "$scratch/ours-search.txt" || true
taskset -c "$cpu" "$bin" fluid "$sf2" "$scratch/notes-$top.mid" "$empty" --block 512 --interp 1 --layers "$layers" --search --repeat "$repeat" > "$scratch/fluid-search.txt" || true

rt_n=256
taskset -c "$cpu,$cpu2" "$bin" render "$one" "$scratch/notes-$rt_n.mid" --mode stream --block 256 --realtime > "$scratch/ours-stream-rt.txt" || true

for c in warm cold; do
    flag=(); [ "$c" = cold ] && flag=(--cold)
    taskset -c "$cpu,$cpu2" "$bin" load "$scratch/many/many.obpreset" --mode stream "${flag[@]}" > "$scratch/ours-load-$c.txt" || true
    taskset -c "$cpu" "$bin" fluid "$scratch/many.sf2" "$empty" "$empty" --load --base-sf2 "$base_sf2" "${flag[@]}" > "$scratch/fluid-load-$c.txt" || true
done

#==============================================================================
model="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
sounding="$(val "$scratch/ours-memory-${ns[0]}-512.txt" sounding_voices)"
rms="$(val "$scratch/ours-memory-${ns[0]}-512.txt" rms)"
if [ "${sounding:-0}" = 0 ] || awk -v r="${rms:-0}" 'BEGIN { exit !(r + 0 == 0) }'; then
    engine_note="STAND-IN ENGINE: it sounds no voice and renders silence, so its figures measure an empty processBlock, not voices"
else
    engine_note="voice engine sounding"
fi

echo "Engine benchmark: Ombrellophone vs FluidSynth $(fluidsynth --version 2>/dev/null | head -1 | awk '{print $NF}'), 48 kHz, one core"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), CPU $cpu of $(nproc) ($model), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Ombrellophone: $engine_note"
echo "sample: stereo 16-bit 48 kHz, $(val "$scratch/fixtures.txt" sample_frames) frames, looped; $layers layers a key, 1 cent apart: N voices = ceil(N/$layers) notes held ${seconds} s at different pitches (notes 30..98, 15 channels)"
echo "each render figure is the best of $repeat runs; FluidSynth: the same layered notes, fast render to a file, synth.cpu-cores=1, reverb and chorus off, polyphony 2 voices a stereo voice (+16)"
echo "(sounding: busy wave players, the stereo sample voices, summed over the instances; '!' when that is not the voice count)"
echo "fluidsynth checks at $top voices: length $(val "$scratch/fluid-check.txt" check_length), sounding $(val "$scratch/fluid-check.txt" check_sounding), default interpolation is 4th order: $(val "$scratch/fluid-check.txt" check_default_interp_is_4th_order), no voice stolen: $(val "$scratch/fluid-check.txt" check_no_voice_stolen), octave above the root at half the period: $(val "$scratch/fluid-check.txt" check_pitch)"
echo
ours_kernel="$(val "$scratch/ours-memory-${ns[0]}-512.txt" kernel)"
# Nanoseconds a frame of one stereo voice: 1e9 / (voices per core x rate).
nspf() { awk -v v="$1" 'BEGIN { if (v == "" || v + 0 == 0) print "-"; else printf "%.2f", 1e9 / (v * 48000) }'; }
echo "1. Voices from memory: stereo voices one core renders at real-time speed; ns: a frame of one stereo voice"
echo "   ours: the $ours_kernel interpolation loop, and the earlier scalar loop in the same runs, in turn; headline: ours/fluid at linear interpolation on both sides"
printf "%7s %6s | %13s %7s %9s | %13s %7s | %8s | %14s %16s | %10s %10s\n" "voices" "block" "Ombrellophone" "ns" "sounding" "scalar loop" "ns" "speed-up" "Fluid linear" "Fluid 4th-order" "ours/lin" "ours/4th"
for n in "${ns[@]}"; do
    for b in $blocks; do
        o="$scratch/ours-memory-$n-$b.txt"; f="$scratch/fluid-$n-$b.txt"; l="$scratch/fluid-linear-$n-$b.txt"
        ov="$(val "$o" voices_per_core)"; sv="$(val "$o" scalar_voices_per_core)"
        printf "%7s %6s | %13s %7s %9s | %13s %7s | %8s | %14s %16s | %10s %10s\n" "$n" "$b" "$(fmt "$ov")" "$(nspf "$ov")" "$(snd "$o")" \
            "$(fmt "$sv")" "$(nspf "$sv")" "$(ratio "$ov" "$sv")" \
            "$(fmt "$(val "$l" voices_per_core)")" "$(fmt "$(val "$f" voices_per_core)")" \
            "$(ratio "$ov" "$(val "$l" voices_per_core)")" "$(ratio "$ov" "$(val "$f" voices_per_core)")"
    done
done
for n in "${ns[@]}"; do
    a="$(val "$scratch/ours-memory-$n-64.txt" voices_per_core)"; z="$(val "$scratch/ours-memory-$n-512.txt" voices_per_core)"
    echo "   $n voices: block 64 costs $(awk -v a="$a" -v z="$z" 'BEGIN { if (a + 0 == 0) print "-"; else printf "%+.0f%%", 100 * (z / a - 1) }') against block 512 (target at most +10%)"
done
os="$scratch/ours-search.txt"; fs="$scratch/fluid-search.txt"
echo "   near full load, block 512: Ombrellophone $(fmt "$(val "$os" search_voices_per_core)") (run at $(val "$os" search_voices) voices, sounding $(val "$os" search_sounding_voices), in $(val "$os" search_instances) instance(s)$( [ "$(val "$os" search_capped)" = yes ] && echo ', capped: extrapolated')),"\
     "FluidSynth linear $(fmt "$(val "$fs" search_voices_per_core)") (run at $(val "$fs" search_voices)); ratio $(ratio "$(val "$os" search_voices_per_core)" "$(val "$fs" search_voices_per_core)") (target 3.00)"
echo "   FluidSynth: CPU time of each run less that of its start-up (the same command over an empty MIDI file)"
echo
echo "2. Disk streaming after preload, sample in the page cache"
printf "%7s | %16s %9s %10s | %20s | %10s\n" "voices" "Ombrellophone" "sounding" "underruns" "FluidSynth (memory)" "ours/fluid"
for n in "${ns[@]}"; do
    o="$scratch/ours-stream-$n.txt"; f="$scratch/fluid-$n-512.txt"
    printf "%7s | %16s %9s %10s | %20s | %10s\n" "$n" "$(fmt "$(val "$o" voices_per_core)")" "$(snd "$o")" "$(val "$o" underrun_blocks)" \
        "$(fmt "$(val "$f" voices_per_core)")" "$(ratio "$(val "$o" voices_per_core)" "$(val "$f" voices_per_core)")"
done
r="$scratch/ours-stream-rt.txt"
echo "   real-time paced, block 256, $rt_n voices: sounding $(val "$r" sounding_voices), underrun blocks $(val "$r" underrun_blocks) (target 0),"\
     "late blocks $(val "$r" late_blocks) of $(awk -v s="$(val "$r" audio_seconds)" 'BEGIN { printf "%d", s * 48000 / 256 }'),"\
     "render CPU $(pct "$(val "$r" cpu_seconds)" "$(val "$r" audio_seconds)") of the core ($(fmt "$(val "$r" voices_per_core)") voices/core at that cost), worst block $(val "$r" worst_block_ms) ms of $(val "$r" block_period_ms)"
echo
echo "3. Loading $(val "$scratch/ours-load-warm.txt" files) sounds over as many files, streaming mode, to status complete"
printf "%6s | %10s %14s %12s %14s %15s | %14s %15s\n" "cache" "load s" "preload MiB" "plain read s" "load/plain" "peak RSS MiB" "FluidSynth s" "its RSS MiB"
for c in warm cold; do
    o="$scratch/ours-load-$c.txt"; f="$scratch/fluid-load-$c.txt"
    printf "%6s | %10s %14s %12s %14s %15s | %14s %15s\n" "$c" "$(val "$o" load_seconds)" \
        "$(awk -v b="$(val "$o" preload_bytes)" 'BEGIN { printf "%.1f", b / 1048576 }')" "$(val "$o" plain_read_seconds)" \
        "$(ratio "$(val "$o" load_seconds)" "$(val "$o" plain_read_seconds)")" \
        "$(awk -v k="$(val "$o" peak_rss_kib)" -v e="$(val "$o" load_peak_extra_kib)" 'BEGIN { printf "%.0f (+%.0f)", k / 1024, e / 1024 }')" \
        "$(val "$f" load_seconds)" "$(awk -v k="$(val "$f" max_rss_kib)" 'BEGIN { printf "%.0f", k / 1024 }')"
done
echo "   target: load within 2x the plain read; FluidSynth reads the whole bank ($(awk -v b="$(val "$scratch/fluid-load-warm.txt" bank_bytes)" 'BEGIN { printf "%.0f", b / 1048576 }') MiB), the preset reads $(awk -v b="$(val "$scratch/ours-load-warm.txt" preload_frames)" 'BEGIN { printf "%d", b }') frames a file"
[ "$keep" = 1 ] && echo "outputs kept in $scratch"
exit 0
