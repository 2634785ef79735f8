#!/usr/bin/env bash
# Installs what the build needs (Debian packages), then configures and builds into build/.
# Usage: scripts/prepare.sh play|test
set -euo pipefail

cd "$(dirname "$0")/.."

play_packages=(g++ cmake make pkg-config
    libsdl1.2-compat-dev libsdl-image1.2-dev libsdl-ttf2.0-dev libsdl-mixer1.2 libx11-dev
    libcairo2-dev libpng-dev libimagequant-dev fonts-dejavu-core)
# Installed without the packages they recommend: xvfb-run needs xauth, which xvfb only
# recommends.
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth openbox xdotool x11-apps python3 clang
    libclang-rt-14-dev desktop-file-utils appstream man-db dpkg-dev file shellcheck lintian
    x11-utils
    # What classic SDL 1.2.15 needs, for the tests that run on it (scripts/classic_sdl.sh)
    libcaca0 libasound2 libpulse0 libxext6
    # The desktop's speech said through Debian's own speech service, and GNOME's screen reader
    # setting that turns it on (tests/speech_test.cpp)
    speech-dispatcher libspeechd2 libglib2.0-bin gsettings-desktop-schemas
    # setfacl and getfacl, for the saved game's access-list cases
    acl)

packages=("${play_packages[@]}")
if [ "${1:-play}" = test ]; then
    packages+=("${test_packages[@]}")
fi

"$(dirname "$0")"/install_packages.sh "Tovrik" "${packages[@]}"

# Warnings stop the build of the tests, in development and CI; a build for playing only shows
# them, so that a newer compiler's new warning never keeps a player from the game. The game
# alone needs no test framework: a first build for playing leaves the tests and the
# benchmarks out, and a build already set up keeps what it has.
options=()
if [ "${1:-play}" = test ]; then
    options+=(-DTOVRIK_WERROR=ON -DBUILD_TESTING=ON -DTOVRIK_BUILD_BENCHMARKS=ON)
elif [ ! -f build/CMakeCache.txt ]; then
    options+=(-DBUILD_TESTING=OFF -DTOVRIK_BUILD_BENCHMARKS=OFF)
fi
cmake -S . -B build "${options[@]}"
cmake --build build -j "$(nproc)"
