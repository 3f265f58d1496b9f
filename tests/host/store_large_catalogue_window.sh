#!/usr/bin/env bash
# The store in a real window with a catalogue of thousands of products on a
# slow network (ob-store-server --products --delay): while their covers load,
# a customer signs in through the sign-in dialog, gets a free library from
# its product page and refreshes the list. None of these waits behind the
# covers (the sign-in used to wait for every one of them: minutes).
#
#   store_large_catalogue_window.sh OB-UI-SHOT OB-STORE-SERVER SCRATCH
set -u
shot="$1"
server="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0
lib="$SCRATCH/Libraries"
mkdir -p "$lib" "$SCRATCH/service"

start_store_service --products 3000 --delay 20

served() { grep -c "^$1" "$SCRATCH/service/out"; }
covers_served() { served "GET /store/covers/"; }

run() {
    settle_window ready || return
    wait_for "signed in: 0" || return
    focus_window "$win" || return
    wait_last "first tile: " "Tape Choir" || return

    # Signed out, GET asks for a sign-in; the right password signs in while
    # thousands of covers are still to come.
    click_on "tile Tape Choir" || return
    wait_last "page: " "Tape Choir" || return
    click_on "main button" || return
    wait_last "modals " "[2] OBSampleStoreLibraryDetailModal,OBLoginModal" || return
    click_on "button YES" || return
    click_on "field email" || return
    xdotool type --delay 40 "demo@ombrellophone.test"
    click_on "field password" || return
    xdotool type --delay 40 "demo-password"
    xdotool key Return
    wait_for "signed in: 1" || return
    wait_last "modals " "[1] OBSampleStoreLibraryDetailModal" || return
    [ "$(covers_served)" -lt 2500 ] || fail "the sign-in waited for the covers ($(covers_served) served)"

    # GET: downloaded, installed and loaded, covers still loading.
    click_on "main button" || return
    wait_last "current library: " "Tape Choir.obbundle" || return
    [ -f "$lib/Tape Choir.obbundle/OBLibraryInfo.xml" ] || fail "Tape Choir is not installed in the library folder"

    # Back in the store, the refresh button asks for the list again at once.
    local catalogues
    catalogues=$(served "GET /store/product_catalog.json")
    wait_last "view " "1" || return
    click_on "browse" && wait_last "view " "2" || return
    click_on "refresh" || return
    _asked_again() { [ "$(served "GET /store/product_catalog.json")" -gt "$catalogues" ]; }
    waiting _asked_again || fail "the refresh sent no catalogue request"
    [ "$(covers_served)" -lt 2500 ] || fail "the refresh waited for the covers ($(covers_served) served)"
}

start_tool "$SCRATCH/store.log" '^ob-ui-shot store$' "$SHOT" --store-window "$lib" || finish "large store window"
run
stop_tool
stop_store_service
finish "large store window"
INNER
)
SHOT="$shot" SERVER="$server" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
