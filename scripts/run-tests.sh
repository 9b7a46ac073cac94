#!/usr/bin/env bash
# Sets up the machine, builds the normal and the sanitizer tree and runs every test,
# then runs each fuzz target briefly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh "$root/build"
bash scripts/build.sh "$root/build-asan" -DCV_SANITIZE=ON

status=0
echo "== tests (normal build)"
(cd build && ctest --output-on-failure -j 8 --timeout 1500) || status=1
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer build)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j 4 -L sanitize --timeout 900) || status=1
echo "== fuzz targets (20 seconds each on the committed corpus)"
bash scripts/run-fuzz.sh 20 "$root/build-fuzz" || status=1
exit $status
