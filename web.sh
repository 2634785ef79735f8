#!/usr/bin/env bash
# Tovrik in a browser tab.
#   ./web.sh              builds the site and serves it on http://127.0.0.1:8000/
#                         (port from TOVRIK_WEB_PORT)
#   ./web.sh build DIR    only builds the site into DIR
# Installs the Debian packages it needs (as root; otherwise prints the apt-get line), draws
# the pictures with the desktop build's artwork tool (in build/, or TOVRIK_NATIVE_BUILD) and
# builds the game with Debian's Emscripten into build-web/. TOVRIK_WERROR=ON makes compiler
# warnings errors, as in the test run.
set -euo pipefail
# DIR is taken from where the command was given.
site=${2:-}
if [ -n "$site" ] && [ "${site#/}" = "$site" ]; then
    site=$PWD/$site
fi
cd "$(dirname "$0")"
root=$PWD

usage() {
    echo "usage: ./web.sh | ./web.sh build DIR" >&2
    exit 2
}
case "${1:-serve}" in
serve) [ $# -le 1 ] || usage ;;
build) [ $# -eq 2 ] || usage ;;
*) usage ;;
esac

scripts/web_packages.sh build

# The desktop build draws the pictures; on a machine without one, ./play.sh's preparation
# installs what it needs and makes it.
native=${TOVRIK_NATIVE_BUILD:-$root/build}
if [ ! -f "$native/CMakeCache.txt" ]; then
    if [ -n "${TOVRIK_NATIVE_BUILD:-}" ]; then
        echo "web.sh: no desktop build in $native" >&2
        exit 1
    fi
    scripts/prepare.sh play
fi
cmake --build "$native" --target artwork -j "$(nproc)"

# Emscripten runs JavaScript steps that need Debian's Node.js modules (acorn), also when
# another node comes first on the PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
objects=${TOVRIK_WEB_BUILD:-$root/build-web}
# A distribution's flags (dpkg-buildflags' hardening) are for the desktop program: the page's
# compiler and linker are Emscripten's, which take none of them.
unset CPPFLAGS CFLAGS CXXFLAGS LDFLAGS
emcmake cmake -S web -B "$objects" -DTOVRIK_ARTWORK="$native" \
    -DTOVRIK_WERROR="${TOVRIK_WERROR:-OFF}" >/dev/null
cmake --build "$objects" -j "$(nproc)"

# The status line's font: DejaVu Sans Bold, cut down to the characters a status line can
# show, as WOFF2.
font=$objects/font.woff2
source_font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
if [ ! -f "$font" ] || [ "$source_font" -nt "$font" ] || [ "$0" -nt "$font" ]; then
    pyftsubset "$source_font" --unicodes=U+0020-007E,U+00A0-00FF --flavor=woff2 \
        --layout-features='kern' --drop-tables+=FFTM --output-file="$font"
fi

site=${site:-$objects/site}
mkdir -p "$site"
cp "$objects/tovrik.html" "$site/index.html"
cp "$objects/tovrik.js" "$objects/tovrik.wasm" "$objects/tovrik.data" "$font" "$site/"

# The page on a phone: its on-screen keys, and what makes it an app that plays offline (the
# manifest with the artwork tool's icons and the felt's colour, and the service worker). The
# page and the manifest ask for each of these files with its version, a hash of its contents
# (FILE?v=HASH): a browser or a service worker that kept one build's files never hands them to
# another build's page.
app=$native/web-app
cp web/touch_keys.js "$app/palette.css" "$app/icon-192.png" "$app/icon-512.png" \
    "$app/icon-maskable-512.png" "$site/"
versioned() {
    printf '%s?v=%s' "$1" "$(sha256sum "$site/$1" | cut -c1-12)"
}
felt=$(sed -n 's/^ *--felt-dark: \(#[0-9a-f]*\);$/\1/p' "$app/palette.css")
edits=(-e "s/@FELT_DARK@/$felt/g")
for file in icon-192.png icon-512.png icon-maskable-512.png; do
    edits+=(-e "s|\"$file\"|\"$(versioned $file)\"|")
done
sed "${edits[@]}" web/manifest.webmanifest >"$site/manifest.webmanifest"
edits=()
for file in manifest.webmanifest palette.css touch_keys.js icon-192.png; do
    edits+=(-e "s|\"$file\"|\"$(versioned $file)\"|")
done
sed -i "${edits[@]}" "$site/index.html"
# The service worker keeps the page and every file it asks for, under a name for the build
# taken from all of them.
kept=(tovrik.js tovrik.wasm tovrik.data font.woff2)
for file in touch_keys.js palette.css manifest.webmanifest icon-192.png icon-512.png \
    icon-maskable-512.png; do
    kept+=("$(versioned $file)")
done
build=$(cd "$site" && cat index.html "${kept[@]%%\?*}" | sha256sum | cut -c1-16)
list=$(printf "'%s', " ./ "${kept[@]}")
sed -e "s|@BUILD@|$build|" -e "s|/\* the build's files \*/|${list%, }|" \
    web/service_worker.js >"$site/service_worker.js"
echo "Tovrik's site is in $site"

if [ "${1:-serve}" = serve ]; then
    port=${TOVRIK_WEB_PORT:-8000}
    echo "Play Tovrik at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
    exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
fi
