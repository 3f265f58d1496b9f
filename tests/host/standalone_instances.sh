#!/usr/bin/env bash
# The standalone program as a person uses it, under a virtual display with a
# window manager: started with a preset, a second launch (from another
# folder) hands its preset over and ends, quitting works with the audio
# settings dialog open, SIGTERM quits cleanly and a socket left by a killed
# instance is taken over. The window is compared with goldens after each
# preset (OB_UPDATE_GOLDEN=1 rewrites them).
#
#   standalone_instances.sh PROGRAM OB-UI-SHOT GOLDEN-FOLDER SCRATCH
set -u
app="$1"
shot="$2"
golden="$3"
scratch="$4"

inner=$(cat <<'INNER'
set -u
failures=0
settings="$XDG_CONFIG_HOME/Quorvane/Ombrellophone"

# A short silent mono WAV (16-bit, 44.1 kHz, 2000 frames) and presets on it.
wav() {
    printf 'RIFF\xc4\x0f\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00data\xa0\x0f\x00\x00' >"$1"
    head -c 4000 /dev/zero >>"$1"
}
preset() {
    printf '<Ombrellophone><groups><group><sample path="tone.wav" loNote="0" hiNote="127"/></group></groups></Ombrellophone>' >"$1"
}
mkdir -p "$SCRATCH/work" "$SCRATCH/elsewhere"
wav "$SCRATCH/work/tone.wav"; preset "$SCRATCH/work/first.obpreset"
wav "$SCRATCH/elsewhere/tone.wav"; preset "$SCRATCH/elsewhere/other.obpreset"

# The most recent file of the global settings, once it is NAME (a loaded
# machine may take seconds to write it).
wait_recent() {
    for _ in $(seq 1 300); do
        grep -q "recentFile00FriendlyName\" val=\"$1\"" "$settings/Ombrellophone.xml" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "\"$1\" never became the most recent file"; return 1
}

# Captures the window once two captures in a row are the same, then
# compares it with the golden NAME.png.
stable_capture() {
    local out="$1" previous="$2"
    import -window "$win" "$previous" 2>/dev/null
    for _ in $(seq 1 30); do
        sleep 0.3
        import -window "$win" "$out" 2>/dev/null
        "$SHOT" --compare "$out" "$previous" >/dev/null 2>&1 && break
        cp "$out" "$previous"
    done
}

# A loaded machine can hold a half-drawn frame for two captures: a capture
# that differs is taken once more before it counts.
capture() {
    local name="$1" out="$SCRATCH/$1.png" previous="$SCRATCH/$1.previous.png"
    stable_capture "$out" "$previous"
    if [ -n "${UPDATE:-}" ]; then
        cp "$out" "$GOLDEN/$name.png"; echo "wrote $GOLDEN/$name.png"
    elif ! "$SHOT" --compare "$out" "$GOLDEN/$name.png" --tolerance 8 >/dev/null; then
        sleep 1
        stable_capture "$out" "$previous"
        if ! "$SHOT" --compare "$out" "$GOLDEN/$name.png" --tolerance 8 --diff "$SCRATCH/$name.golden-diff.png"; then
            # Kept beside the golden tests' failures: a run of the failed
            # tests again starts from an empty scratch folder.
            local kept="$SCRATCH/../../golden-failures"
            mkdir -p "$kept" && cp "$out" "$kept/window-$name.actual.png" \
                && cp "$SCRATCH/$name.golden-diff.png" "$kept/window-$name.diff.png" 2>/dev/null
            fail "the window differs from $name.png (capture in $out, kept in $kept)"
        fi
    fi
}

# Waits up to N tenths of a second for PID to end; sets status to its exit
# status, or "running".
wait_end() {
    local pid="$1" tenths="$2"
    for _ in $(seq 1 "$tenths"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then status=running; return; fi
    wait "$pid"; status=$?
}

start() {
    ( cd "$SCRATCH/work" && exec "$APP" "$@" ) >>"$SCRATCH/app.log" 2>&1 &
    pid=$!
    win=$(find_window '^Ombrellophone$' "$pid")
    [ -n "$win" ] || { fail "no window appeared"; cat "$SCRATCH/app.log"; exit 1; }
}

# 1. Started with a preset of its working folder.
start first.obpreset
wait_recent first && capture standalone-first

# 2. A second launch from another folder hands its preset over and ends.
( cd "$SCRATCH/elsewhere" && exec timeout 30 "$APP" other.obpreset ) >>"$SCRATCH/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || { fail "the second launch ended with $rc"; cat "$SCRATCH/second.log"; }
[ "$(xdotool search --name '^Ombrellophone$' | wc -l)" -eq 1 ] || fail "a second window appeared"
wait_recent other && capture standalone-other

# A second launch without a file opens nothing and ends too.
( cd "$SCRATCH/elsewhere" && exec timeout 30 "$APP" ) >>"$SCRATCH/second.log" 2>&1 || fail "an empty second launch failed"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"

# 3. The audio settings dialog open (Options, first item), then the window
# closed as a window manager does: the dialog leaves and the program quits.
# A loaded machine may open the menu after the second click has gone by:
# then the menu is closed and both clicks are made again.
xdotool windowactivate --sync "$win" 2>/dev/null || true
dialog=""
for _ in 1 2 3; do
    xdotool mousemove --window "$win" 30 12 click 1; sleep 0.5
    xdotool mousemove --window "$win" 117 22 click 1
    dialog=$(OB_WAIT_TENTHS=100 find_window '^Audio/MIDI Settings$' "$pid") && break
    xdotool key Escape
done
[ -n "$dialog" ] || fail "the audio settings dialog did not open"
for _ in 1 2 3; do
    kill -0 "$pid" 2>/dev/null || break
    wmctrl -i -c "$win" 2>/dev/null
    wait_end "$pid" 30
    [ "$status" = running ] || break
done
[ "$status" = 0 ] || { fail "closing with the dialog open: $status"; kill -9 "$pid" 2>/dev/null; }
grep -q 'name="filterState" val="[^"]' "$settings/OmbrellophoneStandalone.xml" || fail "the state was not saved on quit"
[ -e "$TMPDIR/Ombrellophone-$(id -u)/instance.socket" ] && fail "the instance socket was left behind"

# 4. SIGTERM quits through the same road; the state is written again.
rm -f "$settings/OmbrellophoneStandalone.xml"
start
kill -TERM "$pid"
wait_end "$pid" 100
[ "$status" = 0 ] || { fail "SIGTERM: $status"; kill -9 "$pid" 2>/dev/null; }
grep -q 'name="filterState" val="[^"]' "$settings/OmbrellophoneStandalone.xml" || fail "SIGTERM did not save the state"

# 5. After a crash (SIGKILL) its socket is taken over by the next start,
# which then receives the hand-over.
start
kill -9 "$pid"; wait "$pid" 2>/dev/null
start
( cd "$SCRATCH/elsewhere" && exec timeout 30 "$APP" other.obpreset ) >>"$SCRATCH/second.log" 2>&1 || fail "no hand-over after a crash"
wait_recent other
kill -TERM "$pid"
wait_end "$pid" 100
[ "$status" = 0 ] || fail "the instance after the crash did not quit: $status"

finish "standalone instances"
INNER
)
APP="$app" SHOT="$shot" GOLDEN="$golden" UPDATE="${OB_UPDATE_GOLDEN:-}" \
    "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
