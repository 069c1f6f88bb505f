#!/usr/bin/env bash
# Installs what is missing, builds, lays out a ready program folder with a demo site (one panel,
# a building with two zones and three detectors) and the report templates of the history and
# values windows, creates its event database, starts the simulated panel and starts the
# workstation TAVOMON against it. Without a display the program runs on a virtual one (Xvfb).
#
#   bash scripts/demo.sh           the workstation TAVOMON
#   bash scripts/demo.sh editor    the editor TAVOCFG on the same demo site (no database needed)
set -euo pipefail
cd "$(dirname "$0")/.."

program_name=TAVOMON
case "${1:-}" in
"" | workstation) ;;
editor) program_name=TAVOCFG ;;
-h | --help)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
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
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_TESTS=OFF "${launcher[@]}"
cmake --build "$build" -j "${TAVO_JOBS:-$(nproc)}"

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

if [ "$program_name" = TAVOCFG ]; then
    cat <<TEXT
The simulated panel listens on 127.0.0.1:$port (its log: $program/panel-sim.log).
In the editor: select "Panel A", read its devices from the panel (the button right of the
panels), then drag detectors onto the map or the panel onto a zone; the map's disk button saves.
TEXT
else
    cat <<TEXT
The simulated panel listens on 127.0.0.1:$port (its log: $program/panel-sim.log).
From another terminal:
  raise a fire on Detector 2:   echo '\$304: 01' > $commands
  end it:                       echo '\$304: 00' > $commands
  back to the memory file:      echo reload > $commands    (or: kill -HUP $sim)
  the panel falls silent:       echo 'fault silence' > $commands   (OFFLINE within 57 s)
  it answers again:             echo 'fault none' > $commands      (ONLINE at the next read)
The workstation polls the panel every 15 s (the first time 3 s after its window opens).
TEXT
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$program/$program_name"
else
    echo "No display: $program_name runs on a virtual screen (Xvfb); end it with Ctrl+C."
    xvfb-run -a -s '-screen 0 1600x1000x24' "$program/$program_name"
fi
