#!/usr/bin/env bash
# Builds Tovrik and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/prepare.sh test
scripts/web_packages.sh test
ctest --test-dir build --output-on-failure -j "$(nproc)"
