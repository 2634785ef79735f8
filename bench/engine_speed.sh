#!/usr/bin/env bash
# The computer opponent's search speed and time per move: the same tovrik-engine built natively
# (the desktop build in build/, or TOVRIK_NATIVE_BUILD), in WebAssembly with Debian's
# Emscripten (run by Node.js) and for arm64 with Debian's cross compiler (run by qemu's user-mode
# emulator), each running `tovrik-engine speed` on the same positions.
# Usage: bench/engine_speed.sh [native] [wasm] [arm64]      (all three without arguments)
# Output goes to build-engine-bench/; the figures are in docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-engine-bench
mkdir -p "$out"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(native wasm arm64)

# The engine's command needs only the engine, the board and the saved game's reader.
sources=(engine/move_generator.cpp engine/evaluation.cpp engine/search.cpp
    engine/tovrik_engine_main.cpp rules/board.cpp savegame/saved_game_text.cpp
    savegame/saved_game.cpp savegame/saved_game_place.cpp savegame/saved_game_writer.cpp
    savegame/saver.cpp)
positions=${TOVRIK_SPEED_POSITIONS:-8}
# The processor time of each run as well (user and system seconds), since the wall clock of a
# shared machine also counts other programs' turns on the core.
TIMEFORMAT='processor time of the whole run: %U s user, %S s system'

for target in "${targets[@]}"; do
    case "$target" in
    native)
        native=${TOVRIK_NATIVE_BUILD:-$root/build}
        cmake --build "$native" --target tovrik-engine -j2
        echo "== native ($(uname -m))"
        time "$native/tovrik-engine" speed "$positions"
        ;;
    wasm)
        scripts/install_packages.sh "the engine's WebAssembly benchmark" emscripten nodejs
        # Emscripten's JavaScript steps need Debian's Node.js modules. The program carries its
        # WebAssembly inside (SINGLE_FILE): Node.js 18 and later would fetch a separate file.
        export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
        em++ -std=c++17 -O3 -I. "${sources[@]}" -sENVIRONMENT=node -sNODERAWFS=1 \
            -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1 -o "$out/tovrik-engine.js"
        echo "== WebAssembly (Node.js $(node --version))"
        time node "$out/tovrik-engine.js" speed "$positions"
        ;;
    arm64)
        scripts/install_packages.sh "the engine's arm64 benchmark" g++-aarch64-linux-gnu \
            libc6-dev-arm64-cross qemu-user
        aarch64-linux-gnu-g++ -std=c++17 -O2 -I. "${sources[@]}" -static \
            -o "$out/tovrik-engine-arm64"
        echo "== arm64 under qemu-aarch64"
        time qemu-aarch64 "$out/tovrik-engine-arm64" speed "$positions"
        ;;
    *)
        echo "usage: $0 [native] [wasm] [arm64]" >&2
        exit 2
        ;;
    esac
done
