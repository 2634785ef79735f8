#!/usr/bin/env bash
# Builds Tovrik and plays it; arguments go to the game (exactly one argument: 800x600).
set -euo pipefail
cd "$(dirname "$0")"
scripts/prepare.sh play
cd build
exec ./tovrik "$@"
