#!/usr/bin/env bash
# The everyday check: builds the normal tree and runs every test but the
# end-to-end runs that wait in real time (those labelled "realtime") and the
# fault matrix with the random interruptions (label "matrix"), in a private
# network namespace (scripts/isolated.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" "$root/build"
exec bash "$root/scripts/isolated.sh" \
  ctest --test-dir "$root/build" --output-on-failure -j "$(($(nproc) * 2))" -LE "realtime|matrix" --timeout 600
