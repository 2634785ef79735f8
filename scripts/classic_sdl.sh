#!/usr/bin/env bash
# Puts classic SDL 1.2.15's shared library, from Debian's package libsdl1.2debian, into DIR:
# the library that apt installs for the game's package where sdl12-compat is not installed.
# The two conflict as packages, so the tests run the same binaries with DIR first on the
# library path instead. Needs no root when apt's package lists are there. ARCH (a Debian
# architecture such as arm64) takes the library of that architecture, for a cross build's tests;
# the architecture must be one that dpkg knows (dpkg --add-architecture).
# Usage: scripts/classic_sdl.sh DIR [ARCH]
set -euo pipefail

target=${1:?usage: $0 DIR [ARCH]}
architecture=${2:-$(dpkg --print-architecture)}
package=libsdl1.2debian
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
if ! apt-get download "$package:$architecture" >download.log 2>&1; then
    # A fresh machine may have no package lists yet.
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update >>download.log 2>&1 || true
    fi
    if ! apt-get download "$package:$architecture" >>download.log 2>&1; then
        cat download.log >&2
        echo "couldn't download Debian's $package:$architecture (classic SDL 1.2.15)" >&2
        exit 1
    fi
fi
dpkg-deb -x "$package"_*.deb root
library=$(find root -name 'libSDL-1.2.so.0.*' -type f | head -n 1)
if [ -z "$library" ]; then
    echo "no libSDL-1.2.so.0 in $(ls "$package"_*.deb)" >&2
    exit 1
fi
if [ "$architecture" = "$(dpkg --print-architecture)" ]; then
    missing=$(ldd "$library" | sed -n 's/^\s*\(\S*\) => not found.*/\1/p')
else
    # ldd cannot load another processor's library: each library it names must be installed
    # in that architecture's multiarch directory.
    triplet=$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
    missing=""
    for needed in $(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        if [ ! -e "/lib/$triplet/$needed" ] && [ ! -e "/usr/lib/$triplet/$needed" ]; then
            missing="$missing $needed"
        fi
    done
fi
if [ -n "$missing" ]; then
    echo "classic SDL ($architecture) needs libraries that are not installed: $missing" >&2
    echo "(Debian packages: $(apt-cache depends "$package:$architecture" | sed -n 's/^\s*Depends: //p' | tr '\n' ' '))" >&2
    exit 1
fi
mkdir -p "$target"
cp "$library" "$target/libSDL-1.2.so.0"
basename "$(ls "$package"_*.deb)" >"$target/package"
