#!/usr/bin/env bash
# Installs what is missing, builds, lays out a ready program folder with a demo site (one panel,
# a building with two zones and three detectors) and the report templates of the history and
# values windows, creates its event database, starts the simulated panel and starts the
# workstation TAVOMON against it. Without a display the workstation runs on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${TAVO_BUILD_DIR:-build}
port=${TAVO_DEMO_PORT:-15020}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_TESTS=OFF "${launcher[@]}"
cmake --build "$build" -j "${TAVO_JOBS:-$(nproc)}"

program="$build/program"
if [ ! -f "$program/scheme/mapobjects.xml" ]; then
    QT_QPA_PLATFORM=offscreen "$build/tools/map-snapshot/map-snapshot" --program-folder "$program" --port "$port"
fi
if [ ! -f "$program/database/tavomon.db" ]; then
    echo "Create the first administrator of the demo's event database:"
    "$program/tavo-dbsetup"
fi
# The build copies the shipped report templates into the program folder (never over an edited one).
if [ ! -f "$program/reports/simple.fr3" ] || [ ! -f "$program/reports/values.fr3" ]; then
    cmake --build "$build" --target report_templates
fi
echo "Program folder: $program"

# The simulated panel reads memory changes ("ADDRESS: HEX BYTES") from a FIFO, so the alarm can be
# raised from another terminal while the workstation runs; this script keeps the FIFO open.
commands="$program/panel-sim.in"
rm -f "$commands"
mkfifo "$commands"
"$build/tools/panel-sim/panel-sim" --description "$program/config/panel.xml" \
    --memory "$program/config/panel-memory.txt" --port "$port" <"$commands" >"$program/panel-sim.log" 2>&1 &
sim=$!
exec 3>"$commands"
echo "$sim" >"$program/panel-sim.pid"
trap 'exec 3>&-; kill $sim 2>/dev/null || true; rm -f "$commands" "$program/panel-sim.pid"' EXIT

cat <<TEXT
The simulated panel listens on 127.0.0.1:$port (its log: $program/panel-sim.log).
From another terminal:
  raise a fire on Detector 2:   echo '\$304: 01' > $commands
  end it:                       echo '\$304: 00' > $commands
  back to the memory file:      echo reload > $commands    (or: kill -HUP $sim)
The workstation polls the panel every 15 s (the first time 3 s after its window opens).
TEXT

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$program/TAVOMON"
else
    echo "No display: TAVOMON runs on a virtual screen (Xvfb); end it with Ctrl+C."
    xvfb-run -a -s '-screen 0 1600x1000x24' "$program/TAVOMON"
fi
