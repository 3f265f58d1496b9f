#!/usr/bin/env bash
# The command-line tools open files whose names carry accented letters,
# spaces and quotes, given on the command line as a shell passes them (UTF-8
# bytes), also under the plain C locale.
set -u
bin="$1"
scratch="$2"
rm -rf "$scratch"
dir="$scratch/Chöre \"und\" Bläser"
mkdir -p "$dir"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$TMPDIR"
export LC_ALL=C
failed=0
check() {  # check WHAT COMMAND...: the command must succeed
    local what="$1"; shift
    if ! out=$("$@" 2>&1); then
        echo "FAIL: $what"; echo "$out" | head -5; failed=1
    else
        echo "ok: $what"
    fi
}

echo '<effects/>' >"$scratch/none.xml"
check "a generated tone is written" \
    "$bin/ob-fx-render" --effects "$scratch/none.xml" --signal sine:440 --seconds 0.3 --out "$dir/Größe 1.wav"
cat >"$dir/Männerchor.obpreset" <<'PRESET'
<?xml version="1.0" encoding="UTF-8"?>
<Ombrellophone>
  <groups volume="-4.5dB">
    <group><sample path="Größe 1.wav" rootNote="69" loNote="0" hiNote="127"/></group>
  </groups>
</Ombrellophone>
PRESET
preset="$dir/Männerchor.obpreset"
check "ob-preset-dump" "$bin/ob-preset-dump" "$preset"
check "ob-preset-dump --model" "$bin/ob-preset-dump" --model "$preset"
check "ob-midi params" "$bin/ob-midi" params "$preset"
check "ob-render" "$bin/ob-render" --preset "$preset" --notes "69:100@0.0-0.2" --out "$dir/Übung.wav"
[ -s "$dir/Übung.wav" ] || { echo "FAIL: ob-render wrote no file"; failed=1; }
check "ob-convolve" "$bin/ob-convolve" --ir "$dir/Größe 1.wav" --in "$dir/Größe 1.wav" --out "$dir/Faltung ö.wav"
check "ob-sample-probe" "$bin/ob-sample-probe" "$dir/Größe 1.wav"
check "ob-fm load" "$bin/ob-fm" load "$preset"
exit $failed
