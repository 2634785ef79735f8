#!/usr/bin/env bash
# Builds Tovrik for a Raspberry Pi's architecture with Debian's cross compiler into build-ARCH/
# and runs its tests on this machine under qemu's user-mode emulator (no binfmt registration
# needed): every test for arm64, acceptance suite in a real window included; for armhf every
# test but the acceptance suite. Installs what is missing first, as ./test.sh does.
# Usage: scripts/cross_test.sh arm64|armhf [ctest options...]
#   ctest options replace the choice of tests (-R, -L, -LE ...); with --target NAME (any
#   number, before the ctest options) only those programs are built, for a run of their tests.
set -euo pipefail
cd "$(dirname "$0")/.."

architecture=${1:?usage: $0 arm64|armhf [--target NAME]... [ctest options...]}
shift
targets=()
while [ "${1:-}" = --target ]; do
    targets+=(--target "${2:?--target needs a name}")
    shift 2
done

scripts/cross_packages.sh "$architecture" test
# The build machine's side of the tests: the X server, window manager and tools of the
# acceptance suite, and the rest of ./test.sh's packages.
scripts/install_packages.sh "Tovrik's tests" xvfb xauth openbox xdotool x11-apps python3 \
    x11-utils

# The pictures are drawn on this machine: by the artwork tool of the native build in build/
# where there is one (brought up to date first), else by one that the cross build makes.
options=()
if [ -f build/CMakeCache.txt ] && cmake --build build --target make_artwork -j "$(nproc)"; then
    options+=(-DTOVRIK_HOST_ARTWORK_TOOL="$PWD/build/tools/make_artwork")
fi

build=build-$architecture
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$architecture.cmake" \
    -DTOVRIK_WERROR=ON -DBUILD_TESTING=ON -DTOVRIK_BUILD_BENCHMARKS=OFF "${options[@]}"
cmake --build "$build" -j "$(nproc)" "${targets[@]}"

choice=("$@")
if [ ${#choice[@]} -eq 0 ] && [ "$architecture" = armhf ]; then
    choice=(-LE acceptance)
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${choice[@]}"
