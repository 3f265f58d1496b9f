#!/usr/bin/env bash
# The sanitizer and fuzzing stages of the tests (clang):
#   1. build-asan/ (or $OB_BUILD_DIR_ASAN): the test runner and the fuzz
#      targets with AddressSanitizer and UndefinedBehaviorSanitizer (and
#      libFuzzer's coverage instrumentation); every unit test runs there;
#   2. the fuzz targets, each for $OB_FUZZ_SECONDS seconds (30), all at once,
#      from seeds written by ob_fuzz_seeds; any crash, leak, out-of-bounds
#      access, undefined behaviour or hang fails. The random seed of the run
#      is printed (OB_FUZZ_SEED=N repeats it); every failing input is kept in
#      build-asan/fuzz-failures/<target>/, which no later run removes, and
#      printed in base 64;
#   3. build-tsan/ (or $OB_BUILD_DIR_TSAN): the test runner with
#      ThreadSanitizer; the tests that run threads (names with "Thread",
#      "Concurren" or "Stress") run there.
# Stage selection: OB_SANITIZER_STAGES="asan fuzz tsan" (the default).
# Compile jobs: $OB_JOBS (all processors by default).
# Prints each stage's time and every fuzz target's executions.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
asan="${OB_BUILD_DIR_ASAN:-$root/build-asan}"
tsan="${OB_BUILD_DIR_TSAN:-$root/build-tsan}"
jobs="${OB_JOBS:-$(nproc)}"
seconds="${OB_FUZZ_SECONDS:-30}"
stages=" ${OB_SANITIZER_STAGES:-asan fuzz tsan} "
supp="$root/tests/sanitizers"
# Threaded tests that still show races being worked on (a ctest regex).
tsan_known_races=''

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# A small optimisation level with line tables only: quick to compile, quick
# enough to run, and every report still names file and line.
configure() {
    local dir="$1"; shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        CC=clang CXX=clang++ cmake -S "$root" -B "$dir" "${generator[@]}" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
            -DOB_BUILD_TOOLS=OFF -DOB_BUILD_BENCH=OFF "$@" >/dev/null
    else
        cmake -S "$root" -B "$dir" >/dev/null
    fi
}

# (Initialisation-order checking stays off: the vocabulary's global
# identifiers are built through the framework's string pool, which reads a
# framework global whose dynamic initialiser only stores the zero it already
# holds.)
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:history_size=4"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"

status=0
timings=()
# What failed, repeated at the foot of the log (CI may show only its tail):
# a line a failure, then the details kept in $foot.
failed=()
foot="$(mktemp)"
trap 'rm -f "$foot"' EXIT
stage_start() { stage_t0=$(date +%s); echo "== $1"; }
stage_end() { timings+=("$1: $(( $(date +%s) - stage_t0 )) s"); }

if [[ "$stages" == *" asan "* || "$stages" == *" fuzz "* ]]; then
    stage_start "AddressSanitizer + UndefinedBehaviorSanitizer build ($asan)"
    configure "$asan" -DOB_SANITIZE=address,undefined -DOB_BUILD_FUZZERS=ON
    cmake --build "$asan" --parallel "$jobs" --target ob_tests ob_fuzzers
    stage_end "asan build"
fi

if [[ "$stages" == *" asan "* ]]; then
    stage_start "AddressSanitizer + UndefinedBehaviorSanitizer tests"
    if ! (cd "$asan" && ctest -L unit --output-on-failure --parallel "$(nproc)" --timeout 900); then
        status=1
        failed+=("asan tests: $(cut -d: -f2 "$asan/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')")
        # Run once more on their own: the foot shows their output, and
        # whether they fail again on a quiet machine.
        { echo "---- the failed asan tests run again on their own"
          (cd "$asan" && ctest --rerun-failed --output-on-failure --timeout 900) 2>&1 | grep -v '^ *Start ' | tail -80 || true
        } >>"$foot"
    fi
    stage_end "asan tests"
fi

if [[ "$stages" == *" fuzz "* ]]; then
    # One seed for every target of the run, printed so that a failure can be
    # repeated (the targets run for a time, not a count of inputs, so a
    # repeat on a slower machine may stop earlier).
    fuzz_seed="${OB_FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 2147483646 + 1 ))}"
    stage_start "fuzzing, $seconds s a target, seed $fuzz_seed (repeat with OB_FUZZ_SEED=$fuzz_seed)"
    fuzz="$asan/fuzz"
    work="$asan/fuzz-run"
    failures="$asan/fuzz-failures"
    rm -rf "$work"
    mkdir -p "$work"
    "$fuzz/ob_fuzz_seeds" "$work/seeds" >/dev/null
    targets=(preset sfz exs tuning archive midifile store_reply sample_file)
    pids=()
    for t in "${targets[@]}"; do
        mkdir -p "$work/$t/corpus" "$work/$t/scratch"
        extra=()
        [ -f "$work/seeds/$t.dict" ] && extra+=(-dict="$work/seeds/$t.dict")
        # Targets whose code runs threads of its own allocate between inputs,
        # so the per-input leak check would scan the heap after every input:
        # their leaks are found by the check at exit instead.
        case "$t" in preset) extra+=(-detect_leaks=0) ;; esac
        # stdin from /dev/null: nothing an input names may wait on the terminal.
        OB_FUZZ_SCRATCH="$work/$t/scratch" "$fuzz/ob_fuzz_$t" \
            -max_total_time="$seconds" -seed="$fuzz_seed" -timeout=25 -rss_limit_mb=2560 -max_len=16384 \
            -print_final_stats=1 -artifact_prefix="$work/$t/" "${extra[@]}" \
            "$work/$t/corpus" "$work/seeds/$t" </dev/null >"$work/$t/log" 2>&1 &
        pids+=($!)
    done
    for i in "${!targets[@]}"; do
        t="${targets[$i]}"
        if wait "${pids[$i]}"; then result="ok"; else result="FAILED"; status=1; failed+=("fuzz target $t (seed $fuzz_seed)"); fi
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || true)
        cov=$(grep -o 'cov: [0-9]*' "$work/$t/log" | tail -1 || true)
        corpus=$(find "$work/$t/corpus" -type f | wc -l)
        printf '  %-11s %-6s %10s executions  %s  corpus %s\n' "$t" "$result" "${runs:-?}" "${cov:-}" "$corpus"
        if [ "$result" != ok ]; then {
            echo "---- $t (log $work/$t/log)"
            grep -v '^#[0-9]' "$work/$t/log" | tail -60
            # The failing inputs (crash-, leak-, timeout-, oom-) outlive the
            # next run's clean-up; the log shows each whole, so a failure seen
            # only in CI's output can be replayed too.
            kept="$failures/$t"
            mkdir -p "$kept"
            found=0
            for input in "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* "$work/$t"/oom-*; do
                [ -f "$input" ] || continue
                found=1
                name="seed$fuzz_seed-$(basename "$input")"
                cp "$input" "$kept/$name"
                echo "---- failing input kept as $kept/$name; replay: $fuzz/ob_fuzz_$t $kept/$name"
                echo "     base 64 (base64 -d to get it back): $(base64 -w0 "$input")"
            done
            [ "$found" = 1 ] || echo "---- $t left no failing input (it failed before the first input, or was killed)"
        } 2>&1 | tee -a "$foot" || true; fi
    done
    stage_end "fuzzing"
fi

if [[ "$stages" == *" tsan "* ]]; then
    stage_start "ThreadSanitizer build ($tsan)"
    configure "$tsan" -DOB_SANITIZE=thread
    cmake --build "$tsan" --parallel "$jobs" --target ob_tests
    stage_end "tsan build"

    # Tests that still report races whose fixes are open are run too, and
    # their reports printed, but they do not fail the run until the fixes
    # land (OB_TSAN_KNOWN_RACES="" makes them count).
    known="${OB_TSAN_KNOWN_RACES-$tsan_known_races}"
    stage_start "ThreadSanitizer tests (threaded ones)"
    exclude=()
    [ -n "$known" ] && exclude=(-E "$known")
    if ! (cd "$tsan" && ctest -L unit -R 'Thread|Concurren|Stress' "${exclude[@]}" --output-on-failure --parallel "$(nproc)" --timeout 900); then
        status=1
        failed+=("tsan tests: $(cut -d: -f2 "$tsan/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ')")
    fi
    if [ -n "$known" ]; then
        echo "== ThreadSanitizer: tests with known open races (reported, not counted)"
        (cd "$tsan" && ctest -L unit -R "$known" --output-on-failure --parallel "$(nproc)" --timeout 900) \
            || echo "== known races still reported by: $known"
    fi
    stage_end "tsan tests"
fi

echo "== sanitizer stage times"
printf '  %s\n' "${timings[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "== sanitizer stage failures"
    printf '  %s\n' "${failed[@]}"
    head -c 12000 "$foot"
fi
exit $status
