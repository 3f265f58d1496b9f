#!/usr/bin/env bash
# A host project of many instances through tests/host's plug-in host: the
# time to make them, to restore every state at once against one by one (a
# load that waits for another shows as "at once" taking as long as "one by
# one"), to save every state at once and to close the project, with the
# threads, descriptors and memory each instance holds; then the same project
# opened by that many host processes at once (a host that runs each plug-in
# in a process of its own).
#
#   bench/host-project.sh [--no-build] [--instances 24] [--scratch DIR]
#
# Figures only: nothing here passes or fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=1; instances=24; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build=0 ;;
        --instances|--scratch) [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            if [ "$1" = --scratch ]; then scratch="$2"; else instances="$2"; fi; shift ;;
        *) echo "usage: $0 [--no-build] [--instances N] [--scratch DIR]" >&2; exit 2 ;;
    esac
    shift
done
[[ "$instances" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --instances needs a whole number above 0" >&2; exit 2; }

bdir="${OB_BUILD_DIR:-$PWD/build}"
if [ "$build" = 1 ]; then
    cmake --build "$bdir" --target ob_plugin_host --parallel "${OB_JOBS:-4}" >/dev/null
fi
host="$(find "$bdir/tests/host" -name ob_plugin_host -type f -perm -u+x | head -1)"
vst3="$(find "$bdir/targets" -name Ombrellophone.vst3 -type d | head -1)"
vst2="$(find "$bdir/targets" -path '*VST/Ombrellophone.so' -type f | head -1)"
[ -n "$host" ] && [ -n "$vst3" ] && [ -n "$vst2" ] || { echo "build ob_plugin_host and the plug-ins first" >&2; exit 1; }

if [ -z "$scratch" ]; then
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/ob-host-project.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch"

echo "Host project: $instances instances, VST3 and VST2 in turn, in one host process"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in "" --one-by-one; do
    echo
    if [ -n "$mode" ]; then echo "restores one by one:"; else echo "restores at once:"; fi
    rm -rf "$scratch/one"
    OB_SCRATCH="$scratch/one" "$host" --vst3 "$vst3" --vst2 "$vst2" --project "$instances" $mode 2>&1 \
        | grep -E '^project: (before|opened|.*failed)' | sed 's/^project: /  /' || true
done

echo
echo "$instances host processes at once, one instance each, one settings folder:"
rm -rf "$scratch/many"
start=$(date +%s.%N)
pids=()
for i in $(seq 1 "$instances"); do
    OB_SCRATCH="$scratch/many/shared" "$host" --vst3 "$vst3" --vst2 "$vst2" --project 1 > "$scratch/many-$i.log" 2>&1 &
    pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
end=$(date +%s.%N)
echo "  all done in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s, $failed of $instances failed"
echo "  restored and sounding, per process (s): $(grep -h 'opened: 1 instances' "$scratch"/many-*.log \
    | sed 's/.*sounding in \([0-9.]*\) s/\1/' | sort -n | awk '{ a[NR] = $1 } END { if (NR) printf "fastest %s, median %s, slowest %s", a[1], a[int((NR + 1) / 2)], a[NR] }')"
