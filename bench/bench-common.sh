# Shared by the engine benchmark scripts (sourced, not run): the scratch
# folder, the build of ob-engine-bench and reading its key=value outputs.
# The caller sets root, build, do_build, keep and scratch first.

# A scratch folder (a new one under /tmp named after $1 unless --scratch gave
# one; removed at exit without --keep), with HOME, XDG_CONFIG_HOME and TMPDIR
# in it, so the settings the processors write stay there.
ob_bench_scratch() {
    if [ -z "$scratch" ]; then
        scratch="$(mktemp -d "/tmp/$1.XXXXXX")"
        [ "$keep" = 1 ] || trap 'rm -rf "$scratch"' EXIT
    else
        mkdir -p "$scratch"
    fi
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" TMPDIR="$scratch/home/tmp" OB_BENCH_SCRATCH_HOME=1
    mkdir -p "$XDG_CONFIG_HOME" "$TMPDIR"
}

# Builds ob-engine-bench (unless --no-build) with $1 jobs and sets bin.
ob_bench_build() {
    if [ "$do_build" = 1 ]; then
        if [ ! -f "$build/CMakeCache.txt" ]; then
            local generator=()
            command -v ninja >/dev/null && generator=(-G Ninja)
            cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        fi
        cmake --build "$build" --target ob-engine-bench --parallel "${OB_BENCH_JOBS:-$1}" >/dev/null
    fi
    bin="$build/bin/ob-engine-bench"
    [ -x "$bin" ] || { echo "no $bin: build it first" >&2; exit 1; }
}

# The value of key $2 in output file $1 (empty when it is not there).
val() { grep -m1 "^$2=" "$1" | cut -d= -f2- || true; }
