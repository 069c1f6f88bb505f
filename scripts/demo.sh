#!/usr/bin/env bash
# Installs what is missing, builds, lays out a ready program folder with a demo site (one panel,
# a building with two zones and three detectors) and the report templates of the history and
# values windows, and starts the workstation against the simulated panel.
#
#   bash scripts/demo.sh           the workstation TAVOMON
#   bash scripts/demo.sh editor    the editor TAVOCFG on the same demo site
set -euo pipefail
cd "$(dirname "$0")/.."

program_name=TAVOMON
case "${1:-}" in
"" | workstation) ;;
editor) program_name=TAVOCFG ;;
-h | --help)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "demo.sh: unknown argument \"$1\" (workstation or editor)" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh

build=${TAVO_BUILD_DIR:-build}
port=${TAVO_DEMO_PORT:-15020}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

program="$build/program"
if [ ! -f "$program/scheme/mapobjects.xml" ]; then
    QT_QPA_PLATFORM=offscreen "$build/tools/map-snapshot/map-snapshot" --program-folder "$program" --port "$port"
fi
if [ "$program_name" = TAVOCFG ]; then
    # The editor reads the demo panel's design lists (the same simulated panel, other addresses).
    QT_QPA_PLATFORM=offscreen "$build/tools/editor-snapshot/editor-snapshot" --program-folder "$program" --port "$port"
elif [ ! -f "$program/database/tavomon.db" ]; then
    echo "Create the first administrator of the demo's event database:"
    "$program/tavo-dbsetup"
fi
# The build copies the shipped report templates into the program folder (never over an edited one).
if [ ! -f "$program/reports/simple.fr3" ] || [ ! -f "$program/reports/values.fr3" ]; then
    cmake --build "$build" --target report_templates
fi
echo "Program folder: $program"

"$build/tools/panel-sim/panel-sim" --description "$program/config/panel.xml" \
    --memory "$program/config/panel-memory.txt" --port "$port" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT

if [ -x "$program/$program_name" ]; then
    "$program/$program_name"
else
    echo "$program_name is not built yet. The simulated panel listens on 127.0.0.1:$port;"
    echo "a picture of the demo site's map: $build/tools/map-snapshot/map-snapshot demo-map.png"
    echo "Press Enter to stop the simulated panel."
    read -r _ || true
fi
