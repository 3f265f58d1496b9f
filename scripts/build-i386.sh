#!/usr/bin/env bash
# Configures and builds every deliverable, the tools and the tests for 32-bit
# x86 (i386) into build-i386/ (or $OB_BUILD_DIR_I386), from the same sources
# as the x86-64 build. Its tests compare their renders with those of the
# x86-64 build in build/ (or $OB_BUILD_DIR). Compile jobs: $OB_JOBS (all
# processors by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR_I386:-$root/build-i386}"
reference="${OB_BUILD_DIR:-$root/build}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i386.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOB_BUILD_BENCH=OFF \
        -DOB_REFERENCE_BUILD_DIR="$reference"
else
    cmake -S "$root" -B "$build" -DOB_REFERENCE_BUILD_DIR="$reference" >/dev/null
fi
cmake --build "$build" --parallel "${OB_JOBS:-$(nproc)}" "$@"
