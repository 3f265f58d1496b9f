#!/usr/bin/env bash
# The update offer in a real window under a virtual display with a window
# manager, against the store service of our own on loopback, whose versions
# document names a newer release (ob-store-server --latest-version). Each
# editor that opens asks once: "Download" hands the product page to the
# recording xdg-open first in PATH and stores nothing; "Don't ask again" with
# "Cancel" is stored, and the next start asks no more.
#
#   update_offer_window.sh OB-UI-SHOT OB-STORE-SERVER SCRATCH
set -u
shot="$1"
server="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run
opened="$SCRATCH/xdg-open.txt"
mkdir -p "$SCRATCH/bin"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$opened" >"$SCRATCH/bin/xdg-open"
chmod +x "$SCRATCH/bin/xdg-open"
export PATH="$SCRATCH/bin:$PATH"
settings="$XDG_CONFIG_HOME/Quorvane/Ombrellophone/Ombrellophone.xml"
offer="modals [1] OBVersionChecker"

start_store_service --latest-version 1.14.0
asked() { grep -cx "GET /ombrellophone-versions.json" "$SCRATCH/service/out"; }

# The offer is 500 x 280, centred in the 812 x 375 editor: "Download" and
# "Cancel" are 200 x 35 at (30, 210) and (270, 210), the toggle's box at the
# left of (270, 250).
download() { click_at 286 274; }
cancel() { click_at 526 274; }
toggle() { click_at 436 307; }

open_editor() {
    start_tool "$SCRATCH/$1.log" '^ob-ui-shot editor$' "$SHOT" --editor --window || finish "update offer window"
    settle_window
}

open_editor first
wait_for "$offer" && download
wait_for "modals [0] " 2
_opened() { grep -qxF -- "$OB_SITE_URL/product/ombrellophone-plugin/" "$opened" 2>/dev/null; }
waiting _opened || fail "xdg-open was not given the product page (it got: $(tr '\n' ';' <"$opened" 2>/dev/null))"
stop_tool
grep -qi dontQueryForUpdate "$settings" && fail "\"Download\" stored the toggle"

open_editor second
wait_for "$offer" && toggle && cancel
wait_for "modals [0] " 2
stop_tool
grep -qF '<VALUE name="dontQueryForUpdate" val="1"/>' "$settings" || fail "\"Don't ask again\" was not stored"
[ "$(asked)" -eq 2 ] || fail "$(asked) requests for the versions document from two editors"

open_editor third
sleep 3
[ "$(asked)" -eq 2 ] || fail "the versions document was asked for after \"Don't ask again\""
grep -qxF "$offer" "$log" && fail "the update was offered after \"Don't ask again\""
stop_tool
stop_store_service
finish "update offer window"
INNER
)
SHOT="$shot" SERVER="$server" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
