#!/usr/bin/env bash
# Sets up the machine, builds the normal tree (g++) and the sanitizer tree
# (clang: AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets in
# one tree), runs every test in both, then runs each fuzz target briefly. The
# tests run in a private network namespace (scripts/isolated.sh).
# CV_SETUP_DONE=1 skips the set-up (.ci/run has done it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=scripts/phases.sh
source "$root/scripts/phases.sh"

[ "${CV_SETUP_DONE:-}" = 1 ] || phase "set-up" bash scripts/setup.sh
phase "build (normal)" bash scripts/build.sh "$root/build"
phase "build (sanitizers and fuzz targets)" \
  env CC=clang CXX=clang++ bash scripts/build.sh "$root/build-sanitize" -DCV_SANITIZE=ON -DCV_FUZZ=ON

# The heavy tests declare the processors they take (PROCESSORS): -j is the
# budget ctest shares out, so that they do not pile up on two cores.
status=0
phase "tests (normal build)" bash scripts/isolated.sh \
  ctest --test-dir build --output-on-failure -j 8 --timeout 1500 || status=1
phase "tests (AddressSanitizer + UndefinedBehaviorSanitizer build)" \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 bash scripts/isolated.sh \
  ctest --test-dir build-sanitize --output-on-failure -j 4 -L sanitize --timeout 900 || status=1
phase "fuzz targets (20 seconds each on the committed corpus)" \
  bash scripts/run-fuzz.sh 20 "$root/build-sanitize" || status=1
exit $status
