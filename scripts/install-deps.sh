#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need; only what is missing.
# With --fuzz also clang and its runtime libraries (libFuzzer and the sanitizers) for the fuzz
# targets. Safe to run any number of times.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-multimedia-dev libqt6sql6-sqlite libsqlite3-dev sqlite3 libgl-dev
    libpugixml-dev libsodium-dev
    libgtest-dev libgmock-dev
    python3 python3-pymodbus
    xvfb xauth fonts-dejavu-core
    poppler-utils
)
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
