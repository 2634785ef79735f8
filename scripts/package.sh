#!/usr/bin/env bash
# Builds the Debian package as a distribution builds one: a fresh build directory configured
# with Debian's hardening flags (dpkg-buildflags, hardening=+all) and with nothing but what the
# package holds (no tests, no benchmarks), then cpack. The package lands in the build directory.
# Usage: scripts/package.sh [build directory, default build-package/]
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: one per core).
# SOURCE_DATE_EPOCH, where set, is the time of every file in the package; else the date of the
# last commit is (packaging/source_date_epoch.cmake).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-package}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# dpkg-buildflags maps the current directory out of the file names that the compiler records.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"

rm -rf "$build"
# The build type None adds no flags of its own: the compiler gets exactly Debian's.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DTOVRIK_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"
cd "$build"
cpack -G DEB
