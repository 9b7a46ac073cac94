#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each for a bounded time on its committed corpus.
#   scripts/run-fuzz.sh [seconds per target (20)] [build dir (build-fuzz)] [target...]
# Targets run side by side, one a core, or CV_FUZZ_JOBS at a time when set.
# A crash, a leak, a sanitizer report or a hang fails the run; the input is
# left in <build dir>/fuzz-findings/<target>/. New inputs found on the way go
# to <build dir>/fuzz-corpus/<target>/, never into the committed corpus.
# With CI=true every target starts from one fixed seed, so that a red run is
# the code's and replays, not a new draw's; elsewhere each run draws its own.
# CV_FUZZ_SEED sets the seed either way; the seed used is printed with each
# target's figures.
# CV_BUILD_DONE=1 skips the build (scripts/run-tests.sh has built the targets
# in its sanitizer tree, whose tests a configure step would rewrite under them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
dir="${2:-$root/build-fuzz}"
shift 2 || shift $#
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_answers fuzz_image fuzz_command_line fuzz_emulator_requests)

[ "${CV_BUILD_DONE:-}" = 1 ] ||
    CC=clang CXX=clang++ CV_BUILD_TARGET=cv_fuzz_targets bash "$root/scripts/build.sh" "$dir" -DCV_FUZZ=ON

seed=()
if [ -n "${CV_FUZZ_SEED:-}" ]; then
    seed=(-seed="$CV_FUZZ_SEED")
elif [ "${CI:-}" = true ]; then
    seed=(-seed=1)
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Each target runs for its own `seconds`, however many run beside it.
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
        -print_final_stats=1 -artifact_prefix="$findings/" "${seed[@]}" "${dictionary[@]}" \
        "$corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
        grep -m1 "^INFO: Seed:" "$log" || true
        grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -1 || true
        grep -E "stat::(number_of_executed_units|average_exec_per_sec)" "$log" || true
    else
        echo "FAILED: $target (log: $log)"
        grep -m1 "^INFO: Seed:" "$log" || true
        grep -E -A30 "^==[0-9]+==ERROR|runtime error|ERROR: libFuzzer" "$log" | head -60 || tail -40 "$log"
        ls "$findings"
        return 1
    fi
}

mkdir -p "$dir/fuzz-logs"
jobs="${CV_FUZZ_JOBS:-$(nproc)}"
status=0
started=0
ended=0
for target in "${targets[@]}"; do
    if [ $((started - ended)) -ge "$jobs" ]; then
        wait -n || status=1
        ended=$((ended + 1))
    fi
    fuzz "$target" >"$dir/fuzz-logs/$target.summary" 2>&1 &
    started=$((started + 1))
done
while [ "$ended" -lt "$started" ]; do
    wait -n || status=1
    ended=$((ended + 1))
done
for target in "${targets[@]}"; do
    cat "$dir/fuzz-logs/$target.summary"
done
exit $status
