#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each for a bounded time on its committed corpus.
#   scripts/run-fuzz.sh [seconds per target (20)] [build dir (build-fuzz)] [target...]
# Targets run side by side, one a core.
# A crash, a leak, a sanitizer report or a hang fails the run; the input is
# left in <build dir>/fuzz-findings/<target>/. New inputs found on the way go
# to <build dir>/fuzz-corpus/<target>/, never into the committed corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
dir="${2:-$root/build-fuzz}"
shift 2 || shift $#
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_answers fuzz_image fuzz_command_line fuzz_emulator_requests)

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target cv_fuzz_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target a core at a time: each runs for its own `seconds`.
fuzz() {
    local target="$1"
    local corpus="$dir/fuzz-corpus/$target"
    local findings="$dir/fuzz-findings/$target"
    local log="$dir/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    local dictionary=()
    case "$target" in
    fuzz_answers | fuzz_emulator_requests) dictionary=(-dict="$root/tests/fuzz/protocol.dict") ;;
    esac
    echo "== $target: ${seconds}s"
    # -close_fd_mask=3: the targets' console and emulator log lines; the
    # fuzzer's own report still reaches the log.
    if "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=25 -close_fd_mask=3 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${dictionary[@]}" \
        "$corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -1 || true
        grep -E "stat::(number_of_executed_units|average_exec_per_sec)" "$log" || true
    else
        echo "FAILED: $target (log: $log)"
        grep -E -A30 "^==[0-9]+==ERROR|runtime error|ERROR: libFuzzer" "$log" | head -60 || tail -40 "$log"
        ls "$findings"
        return 1
    fi
}

mkdir -p "$dir/fuzz-logs"
status=0
running=()
queued=()
for target in "${targets[@]}"; do
    if [ ${#running[@]} -ge "$(nproc)" ]; then
        wait "${running[0]}" || status=1
        cat "$dir/fuzz-logs/${queued[0]}.summary"
        running=("${running[@]:1}")
        queued=("${queued[@]:1}")
    fi
    fuzz "$target" >"$dir/fuzz-logs/$target.summary" 2>&1 &
    running+=($!)
    queued+=("$target")
done
for i in "${!running[@]}"; do
    wait "${running[$i]}" || status=1
    cat "$dir/fuzz-logs/${queued[$i]}.summary"
done
exit $status
