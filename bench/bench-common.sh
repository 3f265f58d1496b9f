# Shared by the benchmark scripts (sourced, not run): the build of the tools a
# script runs, its scratch folder, reading key=value outputs and timing a run.
# The caller sets root, build, do_build, keep and scratch first.

# A scratch folder (a new one under $TMPDIR or /tmp named after $1 unless
# --scratch gave one; only a new one is removed at exit, and not with --keep:
# a given one may hold the user's own files), with HOME, XDG_CONFIG_HOME and
# TMPDIR in it, so the settings the programs write stay there.
ob_bench_scratch() {
    if [ -z "$scratch" ]; then
        scratch="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
        [ "$keep" = 1 ] || trap 'rm -rf "$scratch"' EXIT
    else
        mkdir -p "$scratch"
    fi
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" TMPDIR="$scratch/home/tmp" OB_BENCH_SCRATCH_HOME=1
    mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"
}

# Exits 2 naming the first "--option:value" pair whose value is no whole
# number of at least $1 (0 or 1).
ob_bench_numbers() {
    local least="$1" pair value; shift
    for pair in "$@"; do
        value="${pair#*:}"
        case "$value" in
            ''|*[!0-9]*) ;;
            *) [ "$least" = 0 ] || [ "$((10#$value))" -gt 0 ] && continue ;;
        esac
        if [ "$least" = 0 ]; then
            echo "$0: ${pair%%:*} needs a whole number, not '$value'" >&2
        else
            echo "$0: ${pair%%:*} needs a whole number above 0, not '$value'" >&2
        fi
        exit 2
    done
}

# Builds the tools $2... (unless --no-build) with $OB_BENCH_JOBS, $OB_JOBS or
# $1 compile jobs, checks that each is there and sets bin to the first.
ob_bench_build() {
    local jobs="${OB_BENCH_JOBS:-${OB_JOBS:-$1}}"; shift
    if [ "$do_build" = 1 ]; then
        if [ ! -f "$build/CMakeCache.txt" ]; then
            local generator=()
            command -v ninja >/dev/null && generator=(-G Ninja)
            cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        fi
        cmake --build "$build" --target "$@" --parallel "$jobs" >/dev/null
    fi
    local tool
    for tool in "$@"; do
        [ -x "$build/bin/$tool" ] || { echo "no $build/bin/$tool: build it first" >&2; exit 1; }
    done
    bin="$build/bin/$1"
}

# The value of key $2 in output file $1 (empty when it is not there).
val() { grep -m1 "^$2=" "$1" | cut -d= -f2- || true; }

# Runs the command with its output put away and prints how long it took:
# "1.234 s (exit 0)".
ob_bench_time() {
    local start rc
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 && rc=0 || rc=$?
    echo "$(echo "$(date +%s.%N) - $start" | bc) s (exit $rc)"
}
