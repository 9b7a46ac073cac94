#!/usr/bin/env bash
# Sets up the machine, builds the normal tree (g++) and the sanitizer tree
# (clang: AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets in
# one tree), runs every test in both, runs each fuzz target briefly and the
# collection's checks (scripts/check-collection.sh). The tests run in a private
# network namespace (scripts/isolated.sh). The phases' times come at the end.
#
#   bash scripts/run-tests.sh [--demo]
#
# --demo also runs the README's demo (scripts/run-demo.sh) in deployment mode,
# without a terminal. CV_SETUP_DONE=1 skips the set-up (.ci/run has done it).
#
# The builds keep both cores busy; the tests mostly wait (on the emulators'
# real timings, the controllers' 80-second wait after a flash, Ansible), so
# they run side by side: the normal tree's tests labelled realtime (the whole
# updates in real time, the fleet), its random interruptions (whole updates
# one after another) and the demo beside the sanitizer tree's build, then
# everything else together.
# The processor-bound tests never run beside a build. Each phase's output
# follows once it has ended.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=scripts/phases.sh
source "$root/scripts/phases.sh"

demo=0
case "${1:-}" in
--demo) demo=1 ;;
"") ;;
*)
  echo "usage: bash scripts/run-tests.sh [--demo]" >&2
  exit 2
  ;;
esac

# Run by hand, it reports its phases' times itself; under .ci/run, that does.
own_report=0
if [ -z "${CV_PHASE_TIMES:-}" ]; then
  CV_PHASE_TIMES="$(mktemp /tmp/cv-test-phases-XXXXXX)"
  export CV_PHASE_TIMES
  own_report=1
fi
# A failure or an interruption of the foreground leaves nothing running behind it.
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
  phase_stop_beside
  if [ "$own_report" = 1 ]; then
    phase_report
    rm -f "$CV_PHASE_TIMES"
  fi
}
trap finish EXIT

[ "${CV_SETUP_DONE:-}" = 1 ] || phase "set-up" bash scripts/setup.sh
export CV_SETUP_DONE=1
phase "build (normal)" bash scripts/build.sh "$root/build"

# The heavy tests declare the processors they take (PROCESSORS): -j is the
# budget ctest shares out, so that they do not pile up on two cores.
phase_beside "tests (normal build, waiting in real time)" bash scripts/isolated.sh \
  ctest --test-dir build --output-on-failure -j 8 -L realtime --timeout 1500
interruptions='^InterruptionTest\.'
phase_beside "tests (normal build, the random interruptions)" bash scripts/isolated.sh \
  ctest --test-dir build --output-on-failure -R "$interruptions" --timeout 1500
if [ "$demo" = 1 ]; then
  phase_beside "demo (deployment mode, no terminal)" \
    env CV_BUILD_DONE=1 bash scripts/isolated.sh bash scripts/run-demo.sh "$root/build"
fi

status=0
if phase "build (sanitizers and fuzz targets)" \
  env CC=clang CXX=clang++ bash scripts/build.sh "$root/build-sanitize" -DCV_SANITIZE=ON -DCV_FUZZ=ON; then
  phase_beside "tests (AddressSanitizer + UndefinedBehaviorSanitizer build)" \
    env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 bash scripts/isolated.sh \
    ctest --test-dir build-sanitize --output-on-failure -j 6 -L sanitize --timeout 900
  # One target at a time: the tests beside it take about one core.
  phase_beside "fuzz targets (20 seconds each on the committed corpus)" \
    env CV_FUZZ_JOBS=1 CV_BUILD_DONE=1 bash scripts/run-fuzz.sh 20 "$root/build-sanitize"
else
  status=1
fi
phase_beside "tests (normal build, the others)" bash scripts/isolated.sh \
  ctest --test-dir build --output-on-failure -j 8 -LE realtime -E "$interruptions" --timeout 1500
phase_beside "collection (sanity, lint)" bash scripts/check-collection.sh
phase_join || status=1
exit $status
