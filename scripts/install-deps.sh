#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need.
# Run as root (or it uses sudo). Does nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source juce-modules-source-data juce-tools
    zlib1g-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev libcurl4-gnutls-dev libsecret-1-dev
    libsqlite3-dev libsqlitecpp-dev libstk-dev libfftw3-dev fst-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox xdotool wmctrl x11-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
