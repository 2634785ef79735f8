#!/usr/bin/env bash
# Installs the Debian packages of the browser build (and, for `test`, of its browser tests)
# that are missing; without root it prints the apt-get line to run instead.
# Usage: scripts/web_packages.sh build|test
set -euo pipefail

# Emscripten with its own SDL 1.2; fonttools cuts the status line's font down; python3 serves
# the site.
packages=(emscripten fonttools python3-brotli fonts-dejavu-core python3 cmake make)
if [ "${1:-build}" = test ]; then
    # The browser tests run in both engines; curl asks ./web.sh's server for its headers.
    packages+=(chromium firefox-esr curl)
    # The page played through Debian's screen reader (tests/web/orca_case.py): Orca, its
    # speech service, the accessibility buses, an X server with a window manager, key presses.
    packages+=(orca speech-dispatcher at-spi2-core dbus-daemon dbus-bin xvfb openbox xdotool
               python3)
    # The tests' driver comes from npm; a Node.js from elsewhere with its own npm will do.
    if ! command -v npm >/dev/null; then
        packages+=(nodejs npm)
    fi
fi

"$(dirname "$0")"/install_packages.sh "Tovrik's browser build" "${packages[@]}"
