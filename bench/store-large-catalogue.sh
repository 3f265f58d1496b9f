#!/usr/bin/env bash
# The sample store with a large catalogue on a slow network: ob-store-walk
# twice on one scratch home, first on an empty one (the first catalogue: the
# tab shows nothing until every cover of the pass is in) and then on what the
# first run left with its cover files removed (the list is shown at once and
# the tab asks for the covers it lacks), then once more on a slow network.
#
#   bench/store-large-catalogue.sh [--no-build] [--products N] [--delay MS] [--trickle BYTES_PER_SECOND]
#                                  [--stalled-covers N] [--scratch DIR] [--keep]
#
# Defaults: 3,000 products; the slow run waits 150 ms before every answer,
# trickles 20,000 bytes a second and has 3 covers that never finish (each
# holds one of the service's few threads until it stops).
# Needs a display (xvfb-run is used when there is none). Figures only:
# nothing here passes or fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OB_BUILD_DIR:-$root/build}"
. "$root/bench/bench-common.sh"

do_build=1; keep=0; products=3000; delay=150; trickle=20000; stalled=3; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) do_build=0 ;;
        --keep) keep=1 ;;
        --products|--delay|--trickle|--stalled-covers|--scratch)
            [ $# -ge 2 ] || { echo "$0: $1 needs a value" >&2; exit 2; }
            case "$1" in
                --products) products="$2" ;;
                --delay) delay="$2" ;;
                --trickle) trickle="$2" ;;
                --stalled-covers) stalled="$2" ;;
                --scratch) scratch="$2" ;;
            esac
            shift ;;
        *) echo "usage: $0 [--no-build] [--products N] [--delay MS] [--trickle BYTES_PER_SECOND] [--stalled-covers N] [--scratch DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
ob_bench_numbers 0 "--products:$products" "--delay:$delay" "--trickle:$trickle" "--stalled-covers:$stalled"

ob_bench_build 3 ob-store-walk
ob_bench_scratch ob-store-large

display=()
[ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
walk() { "${display[@]}" "$build/bin/ob-store-walk" --products "$products" "$@"; }

echo "== the first catalogue, a fast network"
walk --wait-first 900 --wait-covers 5
echo "== the next start, the cover files gone (the temporary folder was emptied)"
find "$TMPDIR" -path '*/Images/*' -type f -delete
walk --wait-first 10 --wait-covers 120
echo "== the next start on a slow network, $stalled covers never finish"
find "$TMPDIR" -path '*/Images/*' -type f -delete
walk --delay "$delay" --trickle "$trickle" --stalled-covers "$stalled" --wait-first 10 --wait-covers 60
