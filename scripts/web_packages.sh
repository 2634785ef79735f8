#!/usr/bin/env bash
# Installs the Debian packages of the browser build (and, for `test`, of its browser tests)
# that are missing; without root it prints the apt-get line to run instead.
# Usage: scripts/web_packages.sh build|test
set -euo pipefail

# Emscripten with its own SDL 1.2; fonttools cuts the status line's font down; python3 serves
# the site.
packages=(emscripten fonttools python3-brotli fonts-dejavu-core python3 cmake make)
if [ "${1:-build}" = test ]; then
    packages+=(chromium)
    # The tests' driver comes from npm; a Node.js from elsewhere with its own npm will do.
    if ! command -v npm >/dev/null; then
        packages+=(nodejs npm)
    fi
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Tovrik's browser build needs these Debian packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    fi
fi
