#!/usr/bin/env bash
# Sets up the machine, builds the normal tree (g++) and the sanitizer tree
# (clang: AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets in
# one tree), runs every test in both, then runs each fuzz target briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh "$root/build"
CC=clang CXX=clang++ bash scripts/build.sh "$root/build-sanitize" -DCV_SANITIZE=ON -DCV_FUZZ=ON

status=0
echo "== tests (normal build)"
(cd build && ctest --output-on-failure -j 8 --timeout 1500) || status=1
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer build)"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j 4 -L sanitize --timeout 900) || status=1
echo "== fuzz targets (20 seconds each on the committed corpus)"
bash scripts/run-fuzz.sh 20 "$root/build-sanitize" || status=1
exit $status
