#!/usr/bin/env bash
# Source coverage of the fuzz targets' corpora: builds the targets with llvm's source coverage
# (build-fuzz-cov), runs every input of each target's corpus and seeds once, and prints the line
# and branch coverage of the files each target's parser lives in. Run by hand after a long run:
#
#   TAVO_FUZZ_WORK_DIR=build-fuzz/fuzz-work bash scripts/fuzz-coverage.sh [target ...]
#
# Reports land in <build>/coverage/<target>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TAVO_FUZZ_COVERAGE_BUILD_DIR:-build-fuzz-cov}
work=${TAVO_FUZZ_WORK_DIR:-build-fuzz/fuzz-work}
case "$work" in /*) ;; *) work=$root/$work ;; esac
jobs=${TAVO_JOBS:-$(nproc)}

# target: the sources of its parser
declare -A sources=(
    [fuzz_description]="devicemodel/TDescriptionXml.cpp devicemodel/TDeviceClass.cpp devicemodel/TMBEntities.cpp devicemodel/TMBEntityList.cpp devicemodel/TMBEntity.cpp devicemodel/TMBTypeClass.cpp devicemodel/TMBValueType.cpp devicemodel/TMBFlagsType.cpp devicemodel/TMBEnumType.cpp devicemodel/TMBComponent.cpp devicemodel/TMBCommands.cpp devicemodel/TTypeShared.cpp devicemodel/TDisplayProcessor.cpp devicemodel/TDataLevelExchage.cpp devicemodel/TNameValueList.cpp"
    [fuzz_scheme]="site/ResourceFiles.cpp site/SchemeFormat.cpp site/TLinkContext.cpp site/TMainComponent.cpp site/TDeviceList.cpp site/TDeviceItem.cpp site/TZoneItem.cpp site/TServeItem.cpp site/TDeviceItemLink.cpp site/TDeviceItemLinks.cpp site/TServItemLink.cpp site/TServItemLinks.cpp"
    [fuzz_inifile]="foundation/TIniFile.cpp foundation/MLfmt.cpp"
    [fuzz_picture]="site/ResourceFiles.cpp"
    [fuzz_answer]="devicemodel/TPanelFraming.cpp devicemodel/ModbusCrc.cpp devicemodel/TDataLevelExchage.cpp devicemodel/TMBEntityList.cpp devicemodel/TMBEntities.cpp devicemodel/TDeviceClass.cpp"
    [fuzz_panelsim]="tools/panel-sim/TPanelSimulator.cpp"
    [fuzz_share]="devicemodel/TShareRequest.cpp devicemodel/TDeviceClass.cpp devicemodel/TPanelFraming.cpp devicemodel/ModbusCrc.cpp"
    [fuzz_zdf]="editor/TZdfFile.cpp"
)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fuzz_description fuzz_scheme fuzz_inifile fuzz_picture fuzz_answer fuzz_panelsim fuzz_share fuzz_zdf); fi

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO_FUZZ=ON -DTAVO_FUZZ_COVERAGE=ON \
    -DTAVO_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

out=$root/$build/coverage
mkdir -p "$out"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavo-fuzz-cov.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
    inputs=()
    for d in "$work/$t/corpus" "$work/$t/seeds"; do [ -d "$d" ] && inputs+=("$d"); done
    if [ ${#inputs[@]} -eq 0 ]; then
        echo "coverage: no corpus for $t under $work" >&2
        continue
    fi
    rm -f "$out/$t".*.profraw
    (cd "$scratch" && TMPDIR=$scratch LLVM_PROFILE_FILE="$out/$t.%p.profraw" \
        ASAN_OPTIONS=detect_leaks=0 "$root/$build/fuzz/$t" -runs=0 -timeout=300 "${inputs[@]}" >/dev/null 2>&1) || true
    llvm-profdata merge -sparse "$out/$t".*.profraw -o "$out/$t.profdata"
    files=()
    for f in ${sources[$t]}; do [ -f "$f" ] && files+=("$root/$f"); done
    llvm-cov report "$root/$build/fuzz/$t" -instr-profile="$out/$t.profdata" "${files[@]}" >"$out/$t.txt"
    echo "== $t ($(find "${inputs[@]}" -type f | wc -l) inputs)"
    grep -E '^(Filename|TOTAL)' "$out/$t.txt"
done
