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
port=${TOVRIK_WEB_PORT:-8000}
if [ "${1:-serve}" = serve ] && ! [[ $port =~ ^[0-9]{1,5}$ && 10#$port -ge 1 && 10#$port -le 65535 ]]; then
    echo "web.sh: port $port is no port (1 to 65535); choose another with TOVRIK_WEB_PORT" >&2
    exit 1
fi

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
emcmake cmake -S web -B "$objects" -DTOVRIK_WERROR="${TOVRIK_WERROR:-OFF}" >/dev/null
cmake --build "$objects" -j "$(nproc)"

# The status line's font: DejaVu Sans Bold, cut down to the characters a status line can
# show, as WOFF2.
font=$objects/font.woff2
source_font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
if [ ! -f "$font" ] || [ "$source_font" -nt "$font" ] || [ "$root/web.sh" -nt "$font" ]; then
    pyftsubset "$source_font" --unicodes=U+0020-007E,U+00A0-00FF --flavor=woff2 \
        --layout-features='kern' --drop-tables+=FFTM --output-file="$font"
fi

site=${site:-$objects/site}
mkdir -p "$site"
# The pictures were once part of the program's files, in tovrik.data.
rm -f "$site/tovrik.data" "$site/tovrik.data.br" "$site/tovrik.data.gz"
# The computer's engine, which the page runs in a Web Worker of its own once it is wanted.
cp "$objects/tovrik.js" "$objects/tovrik.wasm" "$objects/engine_worker.js" "$font" "$site/"

# The page on a phone: its on-screen keys, and what makes it an app that plays offline (the
# manifest with the artwork tool's icons and the felt's colour, and the service worker).
app=$native/web-app
cp web/touch_keys.js "$app/palette.css" "$app/icon-192.png" "$app/icon-512.png" \
    "$app/icon-maskable-512.png" "$site/"

# The page and the manifest ask for each file with a hash of its content in the query, so that
# any host may keep them as long as it likes: a page of a new build never gets a file of an
# earlier one. The service worker is given the build's files, and a name for the build from
# their contents, which it keeps them under.
python3 - "$objects/tovrik.html" web/manifest.webmanifest web/service_worker.js "$site" "$native/img" <<'PY'
import hashlib, json, pathlib, re, struct, sys
page, manifest, worker = (pathlib.Path(name).read_text() for name in sys.argv[1:4])
site = pathlib.Path(sys.argv[4])
pictures = pathlib.Path(sys.argv[5])
kept = []

# Each layout's pictures in two files, which the page unpacks into the start directory's img/:
# title-LAYOUT.pack with the title and the window's icon, all that the game shows before the
# first key, and pictures-LAYOUT.pack with the rest. Each is a 4-byte little-endian length,
# that many bytes of JSON naming each file (below img/) with its size, then the files one
# after the other. The fonts stay out: the page gives the font to the canvas itself.
def pack(name, files):
    index = json.dumps([{'name': str(file.relative_to(pictures)), 'size': file.stat().st_size}
                        for file in files], separators=(',', ':')).encode()
    (site / name).write_bytes(struct.pack('<I', len(index)) + index +
                              b''.join(file.read_bytes() for file in files))

for layout in ('320x240', '800x600'):
    title = pictures / layout / 'title.png'
    pack(f'title-{layout}.pack', [pictures / 'icon.bmp', title])
    pack(f'pictures-{layout}.pack', [file for file in sorted((pictures / layout).glob('*.png'))
                                     if file != title])

def versioned(text, names, where):
    for name in names:
        version = hashlib.sha256((site / name).read_bytes()).hexdigest()[:16]
        text, count = re.subn(r'(?<=["(])' + re.escape(name) + r'(?=[")])', f'{name}?v={version}', text)
        if count == 0:
            sys.exit(f'web.sh: {where} does not ask for {name}')
        if f'{name}?v={version}' not in kept:
            kept.append(f'{name}?v={version}')
    return text

felt = re.search(r'--felt-dark: (#[0-9a-f]{6});', (site / 'palette.css').read_text()).group(1)
manifest = versioned(manifest.replace('@FELT_DARK@', felt),
                     ('icon-192.png', 'icon-512.png', 'icon-maskable-512.png'), 'the manifest')
(site / 'manifest.webmanifest').write_text(manifest)
page = versioned(page, ('tovrik.js', 'tovrik.wasm', 'title-320x240.pack', 'title-800x600.pack',
                        'pictures-320x240.pack', 'pictures-800x600.pack', 'font.woff2',
                        'touch_keys.js', 'palette.css', 'manifest.webmanifest', 'icon-192.png',
                        'engine_worker.js'),
                 'the page')
(site / 'index.html').write_text(page)
build = hashlib.sha256(page.encode()).hexdigest()[:16]
files = ', '.join(f"'{url}'" for url in ['./'] + kept)
(site / 'service_worker.js').write_text(
    worker.replace('@BUILD@', build).replace("/* the build's files */", files))
PY

# Every file also compressed, with Brotli (FILE.br) and gzip (FILE.gz), for a server that sends
# a compressed copy to a browser that takes it (./web.sh's below; see the README for others).
# Debian's Python, which has Debian's Brotli module, also when another python3 comes first on
# the PATH.
/usr/bin/python3 - "$site" <<'PY'
import brotli, gzip, pathlib, sys
for file in sorted(pathlib.Path(sys.argv[1]).iterdir()):
    if file.suffix in ('.br', '.gz') or not file.is_file():
        continue
    data = file.read_bytes()
    pathlib.Path(f'{file}.br').write_bytes(brotli.compress(data, quality=11))
    # No name and no time in the header: the same file gives the same bytes.
    pathlib.Path(f'{file}.gz').write_bytes(gzip.compress(data, compresslevel=9, mtime=0))
PY
echo "Tovrik's site is in $site"

if [ "${1:-serve}" = serve ]; then
    # Browsers are told to ask again before they use what they keep (Cache-Control:
    # no-cache): a reload after a new build gets the new page. A file is sent as its Brotli or
    # gzip copy to a browser that takes that encoding, whichever is smaller (Content-Encoding,
    # and Vary: Accept-Encoding for the caches between).
    exec python3 - "$site" "$port" <<'PY'
import functools, http.server, os, sys
site, port = sys.argv[1], sys.argv[2]

# The encodings that an Accept-Encoding header takes (those not refused with q=0).
def accepted(header):
    taken = set()
    for part in header.split(','):
        name, *parameters = [item.strip() for item in part.split(';')]
        refused = any(p.replace(' ', '') in ('q=0', 'q=0.0', 'q=0.00', 'q=0.000') for p in parameters)
        if name and not refused:
            taken.add(name.lower())
    return taken

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.pack': 'application/octet-stream',
                      '.woff2': 'font/woff2', '.js': 'text/javascript',
                      '.webmanifest': 'application/manifest+json'}

    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split('?')[0].endswith('/'):
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path):
            return super().send_head()
        taken = accepted(self.headers.get('Accept-Encoding', ''))
        chosen, encoding = path, None
        for name, suffix in (('br', '.br'), ('gzip', '.gz')):
            copy = path + suffix
            if name in taken and os.path.isfile(copy) and \
                    os.path.getsize(copy) < os.path.getsize(chosen):
                chosen, encoding = copy, name
        try:
            body = open(chosen, 'rb')
        except OSError:
            self.send_error(404, 'File not found')
            return None
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(os.fstat(body.fileno()).st_size))
        self.send_header('Last-Modified', self.date_time_string(os.fstat(body.fileno()).st_mtime))
        self.end_headers()
        return body

try:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', int(port, 10)),
                                             functools.partial(Handler, directory=site))
except OSError as error:
    reason = 'is in use' if error.errno == 98 else f'cannot be used ({error})'
    print(f'web.sh: port {port} {reason}; choose another with TOVRIK_WEB_PORT', file=sys.stderr)
    sys.exit(1)
print(f'Play Tovrik at http://127.0.0.1:{port}/ (Ctrl+C stops the server)', flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
fi
