#!/usr/bin/env bash
# Several copies of the program save the one global settings file at the
# same moment (ob-processor set, one process each, a different setting
# each), some of them killed on the way: the file stays whole and readable
# after every round, and every copy that finished finds its setting there.
#
#   settings_copies.sh OB-PROCESSOR SCRATCH
set -u
tool="$1"
scratch="$2"
rm -rf "$scratch"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$TMPDIR"
settings="$XDG_CONFIG_HOME/Quorvane/Ombrellophone/Ombrellophone.xml"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$tool" set maxVoices 50 >/dev/null || fail "the first setting was not saved"
for round in 1 2 3 4 5 6 7 8; do
    value=$((round + 1))
    "$tool" set midiInputChannel 1 >/dev/null 2>&1 & killed1=$!
    "$tool" set midiInputChannel 2 >/dev/null 2>&1 & killed2=$!
    "$tool" set notePitchBendRange "$value" >/dev/null & a=$!
    "$tool" set masterPitchBendRange "$value" >/dev/null & b=$!
    "$tool" set numMPEChannels "$value" >/dev/null & c=$!
    "$tool" set mpePressureSensitivity "$value" >/dev/null & d=$!
    sleep "0.$((round % 4))"
    kill -9 "$killed1" "$killed2" 2>/dev/null
    for p in $a $b $c $d; do wait "$p" || fail "round $round: a save failed"; done
    wait "$killed1" "$killed2" 2>/dev/null

    xmllint --noout "$settings" 2>/dev/null || fail "round $round: the settings file is not whole"
    for key in notePitchBendRange masterPitchBendRange numMPEChannels mpePressureSensitivity; do
        # (a sensitivity is written as a number with a fraction)
        grep -Eq "name=\"$key\" val=\"$value(\.0)?\"" "$settings" || fail "round $round: $key=$value was lost"
    done
    grep -q 'name="maxVoices" val="50"' "$settings" || fail "round $round: maxVoices was lost"
done

[ $failed -eq 0 ] && echo "ok: every finished copy's setting is in the file"
exit $failed
