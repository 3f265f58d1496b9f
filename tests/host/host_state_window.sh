#!/usr/bin/env bash
# A host project saved while a library archive was open without installing
# it, opened again after the archive's temporary folder has gone (a restart
# cleared it): the state waits while the archive unpacks again. A preset
# dropped on the window meanwhile is what plays once the unpacking is done,
# and what the project saves. Dropped on the window, the archive itself
# asks whether to install it; "No" opens it from a temporary folder.
#
#   host_state_window.sh OB-UI-SHOT OB-XDND-DRAG SCRATCH
set -u
shot="$1"
drag="$2"
scratch="$3"

inner=$(cat <<'INNER'
set -u
failures=0
skip_first_run

files="$SCRATCH/files"
mkdir -p "$files"
echo '<Ombrellophone><groups><group/></groups></Ombrellophone>' >"$files/Loose.obpreset"
# Enough stored (incompressible) audio that unpacking takes a while.
python3 - "$files/Lib.oblibrary" <<'PY'
import os, struct, sys, zipfile
def wav(n):
    data = os.urandom(n)
    return (b'RIFF' + struct.pack('<I', 36 + n) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 44100, 88200, 2, 16)
            + b'data' + struct.pack('<I', n) + data)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('Lib/Pad.obpreset', '<Ombrellophone><groups><group>'
               + ''.join('<sample path="s%03d.wav" rootNote="%d"/>' % (i, 36 + i) for i in range(250)) + '</group></groups></Ombrellophone>')
    for i in range(250):
        z.writestr('Lib/s%03d.wav' % i, wav(4000000))
PY

answer() {
    xdotool key Tab
    wait_match "^focus [^ ]+ 'Yes' at " || return 1
    if [ "$1" = No ]; then xdotool key Tab; wait_match "^focus [^ ]+ 'No' at " || return 1; fi
    locate "focus [^ ]+ '$1'" || return 1
    # shellcheck disable=SC2086
    click_at $pos
}

# The first session: the archive opened without installing, the project saved.
start_tool "$SCRATCH/first.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --window --save-host-state "$SCRATCH/project.state" || finish "host state window"
settle_window || finish "host state window"
"$DRAG" "$win" 400 190 "$files/Lib.oblibrary" >>"$SCRATCH/drag.log" 2>&1 || fail "the drag of the archive did not finish"
wait_last "modals " "[1] OBYesNoModal" || finish "host state window"
answer No || finish "host state window"
wait_match "^current preset: .*/temp_[0-9a-f]+/Pad.obpreset$" || finish "host state window"
wait_for "samples 250"
stop_tool
[ -s "$SCRATCH/project.state" ] || finish "host state window"
grep -aq '_presetName="Pad"' "$SCRATCH/project.state" || fail "the project did not save the archive's preset"
first="$log"

# Gone with a restart.
rm -rf "$TMPDIR"/Ombrellophone-*/Ombrellophone/temp_*
ls -d "$TMPDIR"/Ombrellophone-*/Ombrellophone/temp_* >/dev/null 2>&1 && fail "the temporary folder is still there"

# The project opened again; a preset dropped while the archive unpacks.
start_tool "$SCRATCH/second.log" '^ob-ui-shot editor$' \
    "$SHOT" --editor --window --host-state "$SCRATCH/project.state" --save-host-state "$SCRATCH/again.state" \
    || finish "host state window"
settle_window || finish "host state window"
# The restore starts once the start-up delay has passed: its loading
# dialog shows while the archive unpacks.
wait_last "modals " "[1] OBSampleLoadingModal" || finish "host state window"
"$DRAG" "$win" 400 190 "$files/Loose.obpreset" >>"$SCRATCH/drag.log" 2>&1 || fail "the drag of the preset did not finish"
wait_for "current preset: $files/Loose.obpreset" || finish "host state window"
# Long enough for the archive to have unpacked and its answer to have come.
sleep 6
[ "$(last_with "current preset: ")" = "current preset: $files/Loose.obpreset" ] \
    || fail "the dropped preset was replaced by the project's state: $(last_with "current preset: ")"
stop_tool
grep -aq '_presetName="Loose"' "$SCRATCH/again.state" || fail "the project did not save the dropped preset"
finish "host state window"
INNER
)
SHOT="$shot" DRAG="$drag" "$(dirname "$0")/window_session.sh" "$scratch" bash -c "$inner"
