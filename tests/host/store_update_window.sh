#!/usr/bin/env bash
# A store customer updates an installed library in a real window under a
# virtual display with a window manager, against the store service of our
# own on loopback (ob-store-server). Signed in with the demo account, GET
# installs and loads Tape Choir; the customer saves presets of their own
# into it; the refresh button brings the new release, and "UPDATE TO
# v1.3.0" on the product page, with the library still loaded, installs it:
# the customer's presets stay in the library, the older version's own files
# go to the trash.
#
#   store_update_window.sh OB-UI-SHOT OB-STORE-SERVER SCRATCH
set -u
shot="$1"
server="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0
lib="$SCRATCH/Libraries"
mkdir -p "$lib" "$SCRATCH/service"
export XDG_DATA_HOME="$SCRATCH/data"
trash="$XDG_DATA_HOME/Trash/files/Tape Choir.obbundle"

start_store_service

open_page() {
    local opened="modals [1] OBSampleStoreLibraryDetailModal" before
    before=$(count_lines "$opened")
    click_on "tile $1" || return 1
    wait_for "$opened" $((before + 1)) && wait_last "page: " "$1"
}
browse() { click_on "browse" && wait_last "view " "2"; }

run() {
    settle_window ready || return
    wait_for "signed in: 1" || return
    wait_for "product Tape Choir: GET" || return
    open_page "Tape Choir" || return
    click_on "main button" || return
    wait_last "current library: " "Tape Choir.obbundle" || return
    wait_last "view " "1" || return

    mkdir -p "$lib/Tape Choir.obbundle/My Sounds"
    echo '<Ombrellophone/>' >"$lib/Tape Choir.obbundle/My Sounds/Warm Choir.obpreset"
    echo '<Ombrellophone/>' >"$lib/Tape Choir.obbundle/Airy.obpreset"

    browse || return
    click_on "refresh" || return
    wait_for "product Tape Choir: UPDATE TO v1.3.0" || return
    open_page "Tape Choir" || return
    wait_last "main button: " "UPDATE TO v1.3.0" || return
    click_on "main button" || return
    wait_for "product Tape Choir: LOAD" || return
    wait_last "modals " "[0] " || return
    wait_last "current library: " "Tape Choir.obbundle"

    for own in "My Sounds/Warm Choir.obpreset" "Airy.obpreset"; do
        [ -f "$lib/Tape Choir.obbundle/$own" ] || fail "the update took \"$own\" out of the library"
        [ -e "$trash/$own" ] && fail "\"$own\" went to the trash"
    done
    [ -f "$trash/Tape Choir.obpreset" ] || fail "the older version's own preset is not in the trash"
    [ -f "$lib/Tape Choir.obbundle/Tape Choir.obpreset" ] || fail "the new version's preset is not installed"
    [ -e "$lib/Tape Choir(2).obbundle" ] && fail "the new version kept its numbered name"
}

start_tool "$SCRATCH/store.log" '^ob-ui-shot store$' \
    "$SHOT" --store-window "$lib" --email demo@ombrellophone.test --password demo-password || finish "store update window"
run
stop_tool
stop_store_service
finish "store update window"
INNER
)
SHOT="$shot" SERVER="$server" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
