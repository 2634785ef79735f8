#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing, with apt-get as root; without
# root it prints the apt-get line to run instead and fails.
# Usage: scripts/install_packages.sh "WHAT NEEDS THEM" PACKAGE...
set -euo pipefail

who=$1
shift
missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "$who needs these Debian packages; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # Another install running at the same time (a second build, the system's own updates) is
    # waited for rather than taken for a failure.
    wait_for_lock=(-o DPkg::Lock::Timeout=600)
    # Package lists older than a day are refreshed first: the lists a new system came with
    # name the versions of the day it was made (Firefox ESR 140 on a Debian 12 made before
    # ESR 153 came with its security updates), which the mirrors may no longer have and
    # which may be older than the tests know how to drive.
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Release' \( -mmin -1440 -o -cmin -1440 \) 2>/dev/null)" ]; then
        apt-get "${wait_for_lock[@]}" update
    fi
    if ! apt-get "${wait_for_lock[@]}" install -y --no-install-recommends "${missing[@]}"; then
        apt-get "${wait_for_lock[@]}" update
        apt-get "${wait_for_lock[@]}" install -y --no-install-recommends "${missing[@]}"
    fi
fi
