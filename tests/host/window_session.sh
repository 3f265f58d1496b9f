#!/usr/bin/env bash
# Runs a command on a virtual display with a window manager (on a bare Xvfb
# JUCE windows fail with an X error), with HOME, XDG_CONFIG_HOME and TMPDIR
# in a fresh scratch folder (also given to the command as $SCRATCH).
#
#   window_session.sh SCRATCH COMMAND [ARGS...]
#
# OB_SCREEN sets the virtual screen's size (default 1280x800). OB_DESKTOP_SCALE
# (a whole number) sets the desktop's scale the way JUCE reads it on Linux
# when no XSETTINGS daemon runs: GNOME's interface scaling-factor, asked
# through gsettings, here from a keyfile in the scratch folder. JUCE gives
# gsettings 200 ms to answer and then falls back to the screen's dots per inch
# divided by 96: the virtual screen gets 96 times the scale as its dots per
# inch, so a start on a busy machine that misses the answer still sees the
# same scale. (JUCE 7 does not read Xft.dpi.)
#
# OB_WM_CLIENT_CLICKS=0 starts the window manager without its bindings for a
# click inside a window (by default openbox takes a synchronous grab of each
# press there to focus and raise the window, then hands the press on). On a
# loaded machine a press or let-go now and then did not reach the window
# under the pointer with those bindings (about one in 150 presses from
# xdotool at a load of 40; none in 4,800 without them): a script that counts
# every press asks for this. The window still gets the focus it asks for.
#
# The command gets the helpers of window_helpers.sh as exported functions
# (fail, start_tool, wait_for, locate, click_on, stop_tool, finish, ...): a
# script that drives a window is `bash -c` on a here-document using them.
set -u
scratch="$1"; shift
rm -rf "$scratch"; mkdir -p "$scratch/config" "$scratch/tmp"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" TMPDIR="$scratch/tmp" SCRATCH="$scratch"
export OB_WINDOW_HELPERS
if [ -n "${OB_DESKTOP_SCALE:-}" ]; then
    mkdir -p "$scratch/config/glib-2.0/settings"
    printf '[org/gnome/desktop/interface]\nscaling-factor=uint32 %s\n' "$OB_DESKTOP_SCALE" \
        >"$scratch/config/glib-2.0/settings/keyfile"
    export GSETTINGS_BACKEND=keyfile
    dpi=(-dpi $((96 * OB_DESKTOP_SCALE)))
else
    dpi=()
fi
OB_WINDOW_HELPERS="$(cd "$(dirname "$0")" && pwd)/window_helpers.sh"
OB_WM_OPTIONS=""
if [ "${OB_WM_CLIENT_CLICKS:-1}" = 0 ] && [ -f /etc/xdg/openbox/rc.xml ]; then
    # The stock configuration with the "Client" context's bindings left out.
    sed '/<context name="Client">/,/<\/context>/{/<context name="Client">/!{/<\/context>/!d}}' \
        /etc/xdg/openbox/rc.xml >"$scratch/openbox-rc.xml"
    OB_WM_OPTIONS="--config-file $scratch/openbox-rc.xml"
fi
export OB_WM_OPTIONS

# xvfb-run is a POSIX shell script, which drops exported bash functions: the
# helpers are defined on the far side of it.
# -noreset: the server keeps its atoms when its last client goes, so a tool
# started after another never meets a server that was reset under it.
exec xvfb-run -a -s "-screen 0 ${OB_SCREEN:-1280x800}x24 -noreset ${dpi[*]}" bash -c '
    . "$OB_WINDOW_HELPERS" || exit 1
    export -f $(declare -F | cut -d" " -f3)

    openbox $OB_WM_OPTIONS >/dev/null 2>&1 &
    wm=$!
    # Until the window manager has taken the screen, a new window is neither
    # framed nor focusable: wait for it rather than for a fixed time.
    for _ in $(seq 1 300); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.1
    done
    "$@"
    rc=$?
    kill "$wm" 2>/dev/null
    exit "$rc"' window-session "$@"
