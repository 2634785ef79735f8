#!/usr/bin/env bash
# Builds the Debian package as a distribution builds one: a fresh build directory configured
# with Debian's hardening flags (dpkg-buildflags, hardening=+all) and with nothing but what the
# package holds (no tests, no benchmarks), then cpack. The package lands in the build directory.
# Usage: scripts/package.sh [--host-arch ARCH] [build directory]
#   without --host-arch: the build machine's package, built in build-package/ by default;
#   --host-arch arm64 or armhf (dpkg-buildpackage's option): the package for a Raspberry Pi,
#   built with Debian's cross compiler (cmake/toolchains/) in build-package/ARCH/ by default
#   and copied into build-package/; what the cross build needs is installed first
#   (scripts/cross_packages.sh).
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: one per core).
# SOURCE_DATE_EPOCH, where set, is the time of every file in the package; else the date of the
# last commit is (packaging/source_date_epoch.cmake).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
host_arch=""
if [ "${1:-}" = --host-arch ]; then
    host_arch=${2:?usage: $0 [--host-arch arm64|armhf] [build directory]}
    shift 2
elif [[ "${1:-}" == --host-arch=* ]]; then
    host_arch=${1#--host-arch=}
    shift
fi
if [ "$host_arch" = "$(dpkg --print-architecture)" ]; then
    host_arch=""
fi
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# dpkg-buildflags maps the current directory out of the file names that the compiler records.
cd "$root"
options=()
if [ -n "$host_arch" ]; then
    toolchain="$root/cmake/toolchains/$host_arch.cmake"
    if [ ! -f "$toolchain" ]; then
        echo "$0: no toolchain file for $host_arch (cmake/toolchains/: arm64, armhf)" >&2
        exit 2
    fi
    "$root"/scripts/cross_packages.sh "$host_arch" package
    build="${1:-$root/build-package/$host_arch}"
    options+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    # The target's architecture for dpkg's tools: dpkg-buildflags gives the target's flags and
    # dpkg-shlibdeps (run by cpack) reads the target's libraries.
    eval "$(dpkg-architecture --host-arch "$host_arch" --print-set 2>/dev/null)"
else
    build="${1:-$root/build-package}"
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"

rm -rf "$build"
# The build type None adds no flags of its own: the compiler gets exactly Debian's.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
    -DTOVRIK_BUILD_BENCHMARKS=OFF "${options[@]}"
cmake --build "$build" -j "$jobs"
cd "$build"
cpack -G DEB
if [ -n "$host_arch" ] && [ -z "${1:-}" ]; then
    cp tovrik_*_"$host_arch".deb "$root/build-package/"
    echo "The package for $host_arch: $(ls "$root"/build-package/tovrik_*_"$host_arch".deb)"
fi
