#!/usr/bin/env bash
# Builds the saved-game fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a bounded time, starting from a copy of the seed corpus in tests/fuzz/corpus/
# (files that the game wrote). Whatever it finds is left in the output directory as crash-*.
# Usage: tests/fuzz/run_fuzzer.sh [seconds, default 60] [output directory, default build-fuzz/]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
out="${2:-$root/build-fuzz}"
mkdir -p "$out"

clang++ -std=c++17 -g -O1 -Wall -Wextra -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" "$root/tests/fuzz/saved_game_fuzzer.cpp" \
    "$root/rules/board.cpp" "$root/savegame"/*.cpp \
    -o "$out/saved_game_fuzzer"

# The fuzzer adds what it finds to its working corpus; the seeds in the tree stay as they are.
rm -rf "$out/corpus"
cp -r "$root/tests/fuzz/corpus" "$out/corpus"
echo "Fuzzing the saved-game reader for ${seconds} s from $(ls "$out/corpus" | wc -l) seeds"
"$out/saved_game_fuzzer" -max_total_time="$seconds" -print_final_stats=1 -max_len=256 \
    -artifact_prefix="$out/" "$out/corpus" 2>"$out/fuzz.log" || {
    tail -n 40 "$out/fuzz.log"
    echo "The saved-game fuzzer failed; the input is in $out/crash-* (see $out/fuzz.log)" >&2
    exit 1
}
grep -E '^(stat::|Done )' "$out/fuzz.log"
