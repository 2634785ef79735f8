#!/usr/bin/env bash
# Installs what a cross build of Tovrik for another Debian architecture needs, as the other
# scripts install theirs: the architecture added to dpkg, Debian's cross compiler, the target's
# development packages, and for `test` the target's libraries that the tests load and qemu's
# user-mode emulator that runs them. Without root it prints the commands to run instead.
# Usage: scripts/cross_packages.sh ARCH package|test     (ARCH: arm64 or armhf)
set -euo pipefail

architecture=${1:?usage: $0 arm64|armhf package|test}
purpose=${2:-package}
case "$architecture" in
arm64 | armhf) ;;
*)
    echo "$0: no cross build for $architecture (arm64 or armhf)" >&2
    exit 2
    ;;
esac

if ! dpkg --print-foreign-architectures | grep -qx "$architecture" &&
    [ "$(dpkg --print-architecture)" != "$architecture" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "A cross build for $architecture needs dpkg to know the architecture:" >&2
        echo "  sudo dpkg --add-architecture $architecture && sudo apt-get update" >&2
        exit 1
    fi
    dpkg --add-architecture "$architecture"
    apt-get -o DPkg::Lock::Timeout=600 update
fi

# The build machine's side: the compiler for the target, CMake, and the artwork tool's
# libraries and font (the pictures are drawn on the build machine); dpkg-dev and file for the
# package.
packages=(crossbuild-essential-"$architecture" g++ cmake make pkg-config
    libcairo2-dev libpng-dev libimagequant-dev fonts-dejavu-core dpkg-dev file
    # The target's side: what the game links.
    libsdl1.2-compat-dev:"$architecture" libsdl-image1.2-dev:"$architecture"
    libsdl-ttf2.0-dev:"$architecture" libx11-dev:"$architecture")
if [ "$purpose" = test ]; then
    # The tests, run under qemu: GoogleTest, SDL_mixer's and speech-dispatcher's client
    # libraries (loaded at run time, not built against), and what classic SDL 1.2.15 needs
    # (scripts/classic_sdl.sh).
    packages+=(qemu-user libgtest-dev:"$architecture" libsdl-mixer1.2:"$architecture"
        libspeechd2:"$architecture"
        libcaca0:"$architecture" libasound2:"$architecture" libpulse0:"$architecture"
        libxext6:"$architecture")
fi

"$(dirname "$0")"/install_packages.sh "Tovrik's $architecture build" "${packages[@]}"
