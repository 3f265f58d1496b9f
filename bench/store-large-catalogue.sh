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
cd "$(dirname "$0")/.."

build=1; keep=0; products=3000; delay=150; trickle=20000; stalled=3; scratch=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build=0 ;;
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
for pair in "--products:$products" "--delay:$delay" "--trickle:$trickle" "--stalled-covers:$stalled"; do
    case "${pair#*:}" in
        ''|*[!0-9]*) echo "$0: ${pair%%:*} needs a whole number, not '${pair#*:}'" >&2; exit 2 ;;
    esac
done

bdir="${OB_BUILD_DIR:-$PWD/build}"
if [ "$build" = 1 ]; then
    cmake --build "$bdir" --target ob-store-walk --parallel "${OB_JOBS:-3}" >/dev/null
fi
[ -x "$bdir/bin/ob-store-walk" ] || { echo "no $bdir/bin/ob-store-walk (build first)" >&2; exit 1; }

# Only a scratch folder made here is removed at the end: one given with
# --scratch may hold the user's own files.
if [ -z "$scratch" ]; then
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/ob-store-large.XXXXXX")"
    [ "$keep" = 1 ] || trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch/home/config" "$scratch/home/tmp"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" TMPDIR="$scratch/home/tmp"

display=()
[ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
walk() { "${display[@]}" "$bdir/bin/ob-store-walk" --products "$products" "$@"; }

echo "== the first catalogue, a fast network"
walk --wait-first 900 --wait-covers 5
echo "== the next start, the cover files gone (the temporary folder was emptied)"
find "$TMPDIR" -path '*/Images/*' -type f -delete
walk --wait-first 10 --wait-covers 120
echo "== the next start on a slow network, $stalled covers never finish"
find "$TMPDIR" -path '*/Images/*' -type f -delete
walk --delay "$delay" --trickle "$trickle" --stalled-covers "$stalled" --wait-first 10 --wait-covers 60
