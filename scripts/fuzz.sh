#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs every target for a bounded time, several at once. Fails when a target finds anything (a
# crash, a broken rule, a leak, a hang, too much memory) or cannot run.
#
#   TAVO_FUZZ_SECONDS   run time of each target (default 60)
#   TAVO_FUZZ_JOBS      targets run at once (default: the number of processors, no more than
#                       the memory holds at the 2 GB each target may take)
#   TAVO_FUZZ_TARGETS   targets to run, separated by blanks (default: all)
#   TAVO_FUZZ_BUILD_DIR build folder (default build-fuzz)
#   TAVO_FUZZ_WORK_DIR  corpora, logs and findings (default <build>/fuzz-work); a corpus grows
#                       from run to run, the findings of the last run are kept as
#                       "<target>/findings/<kind>-<hash>"
#   TAVO_JOBS           build jobs (default: the number of processors)
#
# Reproduce a finding: <build>/fuzz/<target> <finding file>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh --fuzz

build=${TAVO_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${TAVO_FUZZ_SECONDS:-60}
rss_limit_mb=2048
jobs=$(nproc)
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
if [ -n "$available_mb" ] && [ $((available_mb / rss_limit_mb)) -lt "$jobs" ]; then
    jobs=$((available_mb / rss_limit_mb))
    [ "$jobs" -ge 1 ] || jobs=1
fi
jobs=${TAVO_FUZZ_JOBS:-$jobs}
build_jobs=${TAVO_JOBS:-$(nproc)}
work=${TAVO_FUZZ_WORK_DIR:-$build/fuzz-work}
case "$work" in /*) ;; *) work=$root/$work ;; esac

# target, dictionary, longest time for one input in seconds, seed sources (files or folders
# under the repository; folders are searched for files, "*.xml" and the like limit a folder to
# those names). Pictures get longer: a few bytes may describe a picture of the largest size
# taken, which takes tens of seconds to decode and cache under the sanitizers.
targets_table=(
    "fuzz_description|description|30|tests/data/devices tests/data/transport/*.xml tests/data/sitelinks/panel.xml"
    "fuzz_scheme|scheme|120|tests/data/site/*.xml tests/data/site/review tests/data/sitelinks/mapobjects.xml"
    "fuzz_inifile|inifile|30|fuzz/seeds/inifile"
    "fuzz_picture|picture|120|fuzz/seeds/picture tests/data/site/images tests/data/site/pictures"
    "fuzz_answer|answer|30|fuzz/seeds/answer"
    "fuzz_panelsim|panelsim|30|fuzz/seeds/panelsim"
    "fuzz_share|share|30|fuzz/seeds/share"
    "fuzz_zdf|zdf|30|tests/data/editor/*.zdf"
)

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
start=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO_FUZZ=ON -DTAVO_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$build_jobs" --target fuzz_all
echo "fuzz: built in $(($(date +%s) - start)) s"

selected=()
for row in "${targets_table[@]}"; do
    name=${row%%|*}
    if [ -n "${TAVO_FUZZ_TARGETS:-}" ] && [[ " $TAVO_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
    selected+=("$row")
done
if [ ${#selected[@]} -eq 0 ]; then
    echo "fuzz: no target selected by TAVO_FUZZ_TARGETS=\"${TAVO_FUZZ_TARGETS:-}\"" >&2
    exit 2
fi

# Seeds: the fixtures each target reads, copied into one folder per target.
mkdir -p "$work"
for row in "${selected[@]}"; do
    IFS='|' read -r name dict timeout sources <<<"$row"
    seeds=$work/$name/seeds
    rm -rf "$seeds" "$work/$name/findings"
    mkdir -p "$seeds" "$work/$name/corpus" "$work/$name/findings"
    for source in $sources; do
        pattern='*'
        if [ ! -e "$source" ] && [ -d "$(dirname "$source")" ]; then
            pattern=$(basename "$source")
            source=$(dirname "$source")
        fi
        [ -e "$source" ] || continue
        find "$source" -type f -name "$pattern" -print0 |
            while IFS= read -r -d '' f; do cp "$f" "$seeds/$(echo "$f" | tr '/' '_')"; done
    done
done

# Each target in a program folder of its own on a memory file system where there is one.
scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_root/tavo-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_target() {
    local row=$1 name dict timeout sources
    IFS='|' read -r name dict timeout sources <<<"$row"
    local dir=$work/$name tmp=$scratch/$name
    mkdir -p "$tmp"
    local status=0
    (
        cd "$dir"
        TMPDIR=$tmp \
        ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1} \
        LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0} \
        UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
            "$root/$build/fuzz/$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_limit_mb" \
            -dict="$root/fuzz/dict/$dict.dict" -artifact_prefix="$dir/findings/" -print_final_stats=1 \
            corpus seeds >"$dir/log.txt" 2>&1
    ) || status=$?
    echo "$status" >"$dir/status"
}
export -f run_target
export root build seconds work scratch rss_limit_mb

start=$(date +%s)
printf '%s\n' "${selected[@]}" | xargs -d '\n' -P "$jobs" -I{} bash -c 'run_target "$@"' _ {}
echo "fuzz: ran ${#selected[@]} targets for ${seconds} s each, $jobs at once, in $(($(date +%s) - start)) s"

failed=0
printf '%-18s %12s %8s %8s %8s %9s  %s\n' target executions exec/s cov ft corpus findings
for row in "${selected[@]}"; do
    name=${row%%|*}
    dir=$work/$name
    log=$dir/log.txt
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true)
    cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    corpus=$(find "$dir/corpus" -type f | wc -l)
    # libFuzzer's findings; "slow-unit-" files only note inputs over 10 s and fail nothing.
    findings=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) | wc -l)
    status=$(cat "$dir/status" 2>/dev/null || echo "?")
    printf '%-18s %12s %8s %8s %8s %9s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
        "$corpus" "$findings"
    if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
        failed=1
        echo "---- $name: exit status $status; the end of $log:"
        grep -E '==fuzz==|ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20 || true
        tail -5 "$log"
    fi
done
if [ $failed -ne 0 ]; then
    echo "fuzz: FINDINGS (inputs under $work/<target>/findings)" >&2
    exit 1
fi
echo "fuzz: nothing found"
