#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need,
# for x86-64 and for the i386 build (multiarch). Run as root (or it uses
# sudo). Does nothing when everything is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source juce-modules-source-data juce-tools
    zlib1g-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev libcurl4-gnutls-dev libsecret-1-dev
    libsqlite3-dev libsqlitecpp-dev libstk-dev libfftw3-dev fst-dev libzip-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox xdotool wmctrl x11-utils
    # import -window captures real windows in the window tests.
    imagemagick
    # xmllint checks that settings files saved by copies at once stay whole.
    libxml2-utils
    # gsettings and GNOME's interface schema: the scaled-desktop window test
    # sets the scale where JUCE reads it (scaling-factor through gsettings).
    libglib2.0-bin gsettings-desktop-schemas
    # A JACK server with its dummy driver stands in for a sound card in the
    # audio device tests.
    jackd2
    # System fonts for the characters the embedded typefaces lack: DejaVu for
    # Cyrillic, Greek, Hebrew and Arabic, WenQuanYi Micro Hei for CJK.
    fonts-dejavu-core fonts-wqy-microhei
    g++-multilib
    # The store service of our own (cpp-httplib, built with OpenSSL), and a
    # Secret Service for the credential tests (dbus-run-session comes with
    # dbus; gnome-keyring gives gnome-keyring-daemon).
    libcpp-httplib-dev libssl-dev dbus gnome-keyring
    # The sanitizer and fuzzing stages (scripts/sanitizers.sh): clang, its
    # sanitizer and libFuzzer run-time libraries, and llvm-symbolizer for
    # file and line in their reports.
    clang libclang-rt-14-dev llvm
    # The host-locale tests: the plug-ins under a German and a Turkish locale.
    locales
)

# The i386 build: the libraries it links, and the X libraries that JUCE
# loads at run time. Every one is installable beside its x86-64 twin, except
# libsecret-1-dev (it needs libgcrypt20-dev, which is not): the i386 build
# takes libsecret's headers from the x86-64 package and links the i386
# run-time library (see cmake/OBMultiarch.cmake).
packages_i386=(
    zlib1g-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
    libasound2-dev libfreetype-dev libfontconfig-dev libcurl4-gnutls-dev
    libglib2.0-dev libsecret-1-0
    libsqlite3-dev libsqlitecpp-dev libstk-dev libfftw3-dev libzip-dev
    libgtest-dev libgmock-dev
    libcpp-httplib-dev libssl-dev
    libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

have_i386=1
dpkg --print-foreign-architectures | grep -qx i386 || have_i386=0

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${packages_i386[@]}"; do
    dpkg-query -W -f='${Status}' "$p:i386" 2>/dev/null | grep -q "install ok installed" || missing+=("$p:i386")
done

# The locales the host-locale tests take (they skip where one is missing),
# generated once the locales package is there.
generate_test_locales() {
    command -v localedef >/dev/null 2>&1 || return 0
    local name
    for name in de_DE tr_TR; do
        locale -a 2>/dev/null | grep -qix "$name.utf8" \
            || $SUDO localedef -i "$name" -f UTF-8 "$name.UTF-8" || echo "could not generate $name.UTF-8"
    done
}

if [ ${#missing[@]} -eq 0 ]; then
    generate_test_locales
    exit 0
fi

if [ "$have_i386" -eq 0 ]; then
    echo "Adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
# One transaction, so that apt keeps each x86-64 library at the version of its
# i386 twin (multiarch packages must match).
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
generate_test_locales
