#!/usr/bin/env bash
# ./web.sh as a player runs it: a port in use ends with one line and status 1 before anything
# is served, a port that is none before anything is built; the server sends Cache-Control: no-cache and the page asks for each file with
# the hash of its content, and sends the Brotli or gzip copy to a browser that takes it; the status line's font is made again when web.sh is newer than
# it, also when web.sh is run by a relative path from another folder.
# Usage: serve_cases.sh WEB_SH WEB_BUILD (the environment names the builds, as for web.site)
set -euo pipefail
web_sh=$1
objects=$2
work=$(mktemp -d)
children=()
cleanup() {
    for child in "${children[@]}"; do
        kill "$child" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "web.serve: FAILED: $*" >&2
    exit 1
}
# Waits up to 120 s for the file $1 to have a line matching $2.
await_line() {
    for _ in $(seq 1200); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no line \"$2\" in $1: $(cat "$1")"
}

# A port in use: held open by a listening socket of our own.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True); time.sleep(600)' >"$work/busy" &
children+=($!)
await_line "$work/busy" '^[0-9]'
busy=$(head -1 "$work/busy")
status=0
TOVRIK_WEB_PORT=$busy "$web_sh" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "port $busy in use: status $status"
! grep -q 'Play Tovrik' "$work/out" || fail "port $busy in use, yet web.sh said it serves"
! grep -q 'Traceback' "$work/err" || fail "port $busy in use: $(cat "$work/err")"
last=$(tail -1 "$work/err")
case "$last" in
*"$busy"*TOVRIK_WEB_PORT*) ;;
*) fail "port $busy in use: web.sh said \"$last\"" ;;
esac

# A port that is none, told before anything is built.
for wrong in 70000 0 http; do
    status=0
    TOVRIK_WEB_PORT=$wrong "$web_sh" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "port $wrong: status $status"
    [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] || fail "port $wrong: $(cat "$work/out" "$work/err")"
    grep -q "$wrong.*TOVRIK_WEB_PORT" "$work/err" || fail "port $wrong: web.sh said \"$(cat "$work/err")\""
done

# The server: no-cache, the right types, versioned files.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
TOVRIK_WEB_PORT=$port "$web_sh" >"$work/served" 2>&1 &
children+=($!)
await_line "$work/served" "^Play Tovrik at http://127.0.0.1:$port/"
origin=http://127.0.0.1:$port
curl -sf -D "$work/headers" -o "$work/index.html" "$origin/" || fail "no page at $origin/"
grep -qi '^cache-control: no-cache' "$work/headers" || fail "the page came with $(cat "$work/headers")"
for name in tovrik.js tovrik.wasm pictures-320x240.pack font.woff2; do
    url=$(grep -o "$name?v=[0-9a-f]*" "$work/index.html" | head -1)
    [ -n "$url" ] || fail "the page asks for $name without a version"
    curl -sf -D "$work/headers" -o "$work/file" "$origin/$url" || fail "no $url"
    grep -qi '^cache-control: no-cache' "$work/headers" || fail "$url came without no-cache"
    hash=$(sha256sum "$work/file" | cut -c1-16)
    [ "$url" = "$name?v=$hash" ] || fail "the page asks for $url, the file's hash is $hash"
done
curl -sf -D "$work/headers" -o /dev/null "$origin/tovrik.wasm" &&
    grep -qi '^content-type: application/wasm' "$work/headers" || fail "tovrik.wasm came as $(cat "$work/headers")"

# Compressed copies: a browser that takes Brotli or gzip gets the file in that encoding, which
# unpacks to the very file, smaller, with Vary: Accept-Encoding; one that takes neither, or
# refuses them (q=0), gets the file itself.
js=$(grep -o "tovrik.js?v=[0-9a-f]*" "$work/index.html" | head -1)
for url in "" "$js"; do
    curl -sf -D "$work/headers" -o "$work/plain" -H 'Accept-Encoding: br;q=0, gzip;q=0' "$origin/$url" ||
        fail "no /$url without compression"
    ! grep -qi '^content-encoding' "$work/headers" || fail "/$url came compressed to a browser that refused it"
    for coding in br gzip; do
        curl -sf -D "$work/headers" -o "$work/packed" -H "Accept-Encoding: $coding" "$origin/$url" ||
            fail "no /$url in $coding"
        grep -qi "^content-encoding: $coding" "$work/headers" || fail "/$url in $coding came as $(cat "$work/headers")"
        grep -qi '^vary: accept-encoding' "$work/headers" || fail "/$url in $coding came without Vary"
        /usr/bin/python3 -c 'import brotli, gzip, sys
data = open(sys.argv[2], "rb").read()
sys.stdout.buffer.write(brotli.decompress(data) if sys.argv[1] == "br" else gzip.decompress(data))' \
            "$coding" "$work/packed" >"$work/unpacked" || fail "/$url in $coding does not unpack"
        cmp -s "$work/unpacked" "$work/plain" || fail "/$url in $coding unpacks to another file"
        [ "$(stat -c %s "$work/packed")" -lt "$(stat -c %s "$work/plain")" ] || fail "/$url in $coding is no smaller"
    done
done

# The font made again for a web.sh newer than it, run from another folder.
touch -d '2000-01-01' "$objects/font.woff2"
touch -d '2001-01-01' "$work/marker"
(cd "$work" && "$(realpath --relative-to="$work" "$web_sh")" build site >/dev/null)
[ "$objects/font.woff2" -nt "$work/marker" ] || fail "the font was not made again"
[ -f "$work/site/index.html" ] || fail "no site in the folder web.sh was run from"
echo "web.serve: passed"
