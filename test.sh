#!/usr/bin/env bash
# Builds Tovrik and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
# The browser tests' packages first: configuring the tests needs Node.js and npm.
scripts/web_packages.sh test
scripts/prepare.sh test
ctest --test-dir build --output-on-failure -j "$(nproc)"
