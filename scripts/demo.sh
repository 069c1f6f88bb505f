#!/usr/bin/env bash
# Installs what is missing, builds, lays out a ready program folder with a demo site and starts
# the workstation against the simulated panel.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${TAVO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

program="$build/program"
echo "Program folder: $program"
if [ ! -x "$program/TAVOMON" ]; then
    echo "The workstation is not built yet; the program folder holds what exists so far."
    exit 0
fi
exec "$program/TAVOMON"
