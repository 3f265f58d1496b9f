#!/usr/bin/env bash
# The store in a real window under a virtual display with a window manager,
# against the store service of our own on loopback (ob-store-server).
# Signed out, GET asks for a sign-in: a refused password's message goes and
# the keys stay with the sign-in form, whose right password signs in. Then,
# signed in with the demo account, xdotool picks "Name (Z-A)" in the SORT
# menu, opens product pages by their tiles and by the keys (Tab, the
# arrows, Return, Escape), uses the "..." menu with the
# mouse and with the keys, the back button and the backdrop; GET downloads,
# installs and loads a free library, a backdrop click leaves a page while it
# downloads, and a delete is refused while that library is loaded and done
# once another one is. A recording xdg-open first in PATH takes the pages
# and folders the store opens.
#
#   store_window.sh OB-UI-SHOT OB-STORE-SERVER SCRATCH
set -u
shot="$1"
server="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0
lib="$SCRATCH/Libraries"
opened="$SCRATCH/xdg-open.txt"
mkdir -p "$lib" "$SCRATCH/bin" "$SCRATCH/service"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$opened" >"$SCRATCH/bin/xdg-open"
chmod +x "$SCRATCH/bin/xdg-open"
export PATH="$SCRATCH/bin:$PATH"

start_store_service --slow-download 105 4000

# was_opened TEXT: the recording xdg-open was given TEXT.
_opened() { grep -qxF -- "$1" "$opened" 2>/dev/null; }
was_opened() { waiting _opened "$1" || fail "xdg-open was not given \"$1\" (it got: $(tr '\n' ';' <"$opened" 2>/dev/null))"; }

# open_menu WHAT: clicks WHAT and waits for a menu to open (the tool prints
# the items' places before "menu open").
open_menu() {
    local before
    before=$(count_lines "menu open")
    click_on "$1" && wait_for "menu open" $((before + 1))
}

# pick ITEM: clicks an item of the menu just opened.
pick() {
    # shellcheck disable=SC2086
    locate "menu item $1" && click_at $pos
}

# browse: back from the main view to the store.
browse() { click_on "browse" && wait_last "view " "2"; }

# open_page TITLE: a click on the product's tile opens its page.
open_page() {
    local opened="modals [1] OBSampleStoreLibraryDetailModal" before
    before=$(count_lines "$opened")
    click_on "tile $1" || return 1
    wait_for "$opened" $((before + 1)) && wait_last "page: " "$1"
}

run() {
    settle_window ready || return
    wait_for "signed in: 1" || return
    wait_for "product Rain Piano: GET" || return

    # The real SORT menu, picked with the mouse.
    open_menu "sort" || return
    pick "Name \(Z-A\)" || return
    wait_last "first tile: " "Tape Choir" || return

    # The keys alone (three tiles a row: Tape Choir, Rain Piano, Iron Bells,
    # then Glass Strings): Tab from the search box reaches the first tile,
    # the arrows move between tiles and stop at the edges, Return opens the
    # page of the tile with the keys and Escape brings the keys back to it.
    click_on "search" || return
    focus_is "juce::TextEditor 'search' " || return
    local key
    for key in "Tab:Tape Choir" "Right:Rain Piano" "Down:Rain Piano" "Left:Tape Choir" "Down:Glass Strings" \
               "Up:Tape Choir" "Down:Glass Strings"; do
        xdotool key "${key%%:*}"
        focus_is "OBTileGrid::Tile '${key#*:}' " || return
    done
    xdotool key Return
    wait_last "modals " "[1] OBSampleStoreLibraryDetailModal" || return
    wait_last "page: " "Glass Strings"
    xdotool key Escape
    wait_last "modals " "[0] " || return
    focus_is "OBTileGrid::Tile 'Glass Strings' " || return
    # Up to the first row, which brings the controls above it back into
    # view; Shift+Tab goes back to the search box.
    xdotool key Up
    focus_is "OBTileGrid::Tile 'Tape Choir' " || return
    wait_last "sort at " "149 101" || return
    xdotool key shift+Tab
    focus_is "juce::TextEditor 'search' " || return

    # A paid product: its price on the button. An idle page closes on a
    # backdrop click.
    open_page "Iron Bells" || return
    wait_last "main button: " "\$9.00"
    click_on "backdrop" || return
    wait_last "modals " "[0] "

    # "..." then "Go to Website Listing" (the mouse): the listing opens in
    # the browser; the back button closes the page.
    open_page "Iron Bells" || return
    open_menu "actions" || return
    locate "menu item Buy Product\.\.\." || return
    pick "Go to Website Listing" || return
    was_opened "$OB_SITE_URL/product/iron-bells/"
    wait_last "modals " "[1] OBSampleStoreLibraryDetailModal"
    click_on "back" || return
    wait_last "modals " "[0] "

    # GET on a free product: downloaded, installed and loaded; the page and
    # the library browser close.
    open_page "Rain Piano" || return
    wait_last "main button: " "GET"
    click_on "main button" || return
    wait_last "current library: " "Rain Piano.obbundle" || return
    wait_last "modals " "[0] "
    wait_last "view " "1"
    [ -f "$lib/Rain Piano.obbundle/OBLibraryInfo.xml" ] || fail "Rain Piano is not installed in the library folder"
    wait_for "product Rain Piano: LOAD"

    # "..." then "Reveal in File Manager" (the keys): the folder holding the
    # library opens. Then "Delete Sample Library..." and "Yes": refused,
    # since it is loaded.
    browse || return
    open_page "Rain Piano" || return
    wait_last "main button: " "LOAD"
    open_menu "actions" || return
    locate "menu item Reveal in File Manager" || return
    xdotool key Down Down Return
    was_opened "$lib"
    open_menu "actions" || return
    pick "Delete Sample Library\.\.\." || return
    wait_last "modals " "[2] OBSampleStoreLibraryDetailModal,OBYesNoModal" || return
    click_on "button Yes" || return
    wait_last "modals " "[2] OBSampleStoreLibraryDetailModal,OBSimpleMessageModal" || return
    wait_for "dialog: You can't delete the currently loaded library."
    [ -d "$lib/Rain Piano.obbundle" ] || fail "the loaded library was deleted"
    click_on "button OK" || return
    wait_last "modals " "[1] OBSampleStoreLibraryDetailModal" || return
    click_on "back" || return
    wait_last "modals " "[0] "

    # Another free library (the service holds its archive back for a few
    # seconds): a backdrop click while it downloads leaves the page open.
    # Loaded, the first library can go.
    open_page "Tape Choir" || return
    click_on "main button" || return
    wait_last "downloading: " "1" || return
    local presses
    presses=$(count_matches "^mouse down at ")
    click_on "backdrop" || return
    wait_match "^mouse down at " $((presses + 1)) || return
    [ "$(last_with "modals ")" = "modals [1] OBSampleStoreLibraryDetailModal" ] \
        || fail "a backdrop click closed the page while it downloaded"
    [ "$(last_with "downloading: ")" = "downloading: 1" ] || fail "the download ended before the backdrop was clicked"
    wait_last "current library: " "Tape Choir.obbundle" || return
    browse || return
    open_page "Rain Piano" || return
    open_menu "actions" || return
    pick "Delete Sample Library\.\.\." || return
    wait_last "modals " "[2] OBSampleStoreLibraryDetailModal,OBYesNoModal" || return
    click_on "button Yes" || return
    wait_last "main button: " "GET"
    wait_for "product Rain Piano: GET"
    [ -e "$lib/Rain Piano.obbundle" ] && fail "the library is still on disk after the delete"
    [ -d "$lib/Tape Choir.obbundle" ] || fail "the other library went too"
}

# _focus_is REGEX: the last "focus" line is "focus " followed by a match.
_focus_is() { last_with "focus " | grep -qE -- "^focus $1"; }
focus_is() { waiting _focus_is "$1" || fail "the keys are not with $1 (last: $(last_with "focus "))"; }

# Signed out, GET asks for a sign-in: a wrong password's message goes with
# Return, and the keys go back to the sign-in dialog on top (they used to go
# to the product page under it, whose hidden back button Tab and Return then
# pressed). The right password signs in and closes the dialog alone.
sign_in() {
    settle_window ready || return
    wait_for "signed in: 0" || return
    focus_window "$win" || return
    open_page "Tape Choir" || return
    click_on "main button" || return
    wait_last "modals " "[2] OBSampleStoreLibraryDetailModal,OBLoginModal" || return
    click_on "button YES" || return
    click_on "field email" || return
    focus_is "juce::TextEditor 'email' " || return
    xdotool type --delay 40 "demo@ombrellophone.test"
    click_on "field password" || return
    focus_is "juce::TextEditor '0 hidden characters' " || return
    xdotool type --delay 40 "not it"
    focus_is "juce::TextEditor '6 hidden characters' " || return
    xdotool key Return
    wait_last "modals " "[3] OBSampleStoreLibraryDetailModal,OBLoginModal,OBSimpleMessageModal" || return
    wait_for "dialog: The username or password you entered does not match our records." || return
    focus_is "OBSimpleMessageModal " || return
    xdotool key Return
    wait_last "modals " "[2] OBSampleStoreLibraryDetailModal,OBLoginModal" || return
    focus_is "juce::TextButton 'Login' " || return
    xdotool key Tab
    focus_is "OBWebLinkButton 'Forgot password' " || return
    xdotool key shift+Tab shift+Tab shift+Tab
    focus_is "juce::TextEditor 'demo@ombrellophone.test' " || return
    [ "$(last_with "modals ")" = "modals [2] OBSampleStoreLibraryDetailModal,OBLoginModal" ] \
        || fail "the keys reached a dialog under the sign-in dialog"

    click_on "field password" || return
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "demo-password"
    focus_is "juce::TextEditor '13 hidden characters' " || return
    xdotool key Return
    wait_for "signed in: 1" || return
    wait_last "modals " "[1] OBSampleStoreLibraryDetailModal" || return
    focus_is "juce::TextButton 'GET' "
}

start_tool "$SCRATCH/sign-in.log" '^ob-ui-shot store$' "$SHOT" --store-window "$lib" || finish "store window"
sign_in
stop_tool

start_tool "$SCRATCH/store.log" '^ob-ui-shot store$' \
    "$SHOT" --store-window "$lib" --email demo@ombrellophone.test --password demo-password || finish "store window"
run
stop_tool
stop_store_service
finish "store window"
INNER
)
SHOT="$shot" SERVER="$server" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
