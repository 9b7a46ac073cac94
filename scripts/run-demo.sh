#!/usr/bin/env bash
# Sets up the machine, builds, and runs a real firmware update against the
# emulated controller: an enclosure of two controllers at 3.50 on 127.0.0.2,
# updated to a sample image carrying 3.60, then discovered once more.
#
# With a terminal on standard input the update is interactive (answer the
# confirmation and watch the progress bars); otherwise it runs in deployment
# mode and prints the deployment manager's "i cv" lines.
#
#   bash scripts/run-demo.sh [build-dir]      (default: <repository>/build)
#
# CV_SETUP_DONE=1 skips the set-up and CV_BUILD_DONE=1 the build (scripts/run-tests.sh
# has done both, and other tests read the tree, which a configure step rewrites).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
address=127.0.0.2

# cvupgrade must run as root, and the emulator listens on port 443.
if [ "$(id -u)" -ne 0 ]; then
  exec sudo bash "$0" "$build"
fi

[ "${CV_SETUP_DONE:-}" = 1 ] || bash "$root/scripts/setup.sh"
[ "${CV_BUILD_DONE:-}" = 1 ] || bash "$root/scripts/build.sh" "$build"

work="$(mktemp -d /tmp/cv-demo-XXXXXX)"
mkdir -p "$work/logs"
emulator_pid=""
stop_emulator() {
  if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
    kill -TERM "$emulator_pid"
    wait "$emulator_pid" 2>/dev/null || true
  fi
  emulator_pid=""
}
trap stop_emulator EXIT

image="$work/fw-3.60.bin"
python3 "$root/tests/support/make_image.py" "$image" --version 3.60 --payload $((4 * 1024 * 1024))

password="demo-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
cat > "$work/enclosure.json" <<JSON
{ "user": "admin", "password": "$password", "rackName": "Demo-Rack",
  "controllers": [ { "bay": 1, "role": "ACTIVE",  "fwVersion": "3.50" },
                   { "bay": 2, "role": "STANDBY", "fwVersion": "3.50" } ] }
JSON

"$build/sim/cvemu" --address "$address" --scenario "$work/enclosure.json" \
  --cert "$build/certs/server.pem" --key "$build/certs/server-key.pem" \
  >"$work/emulator.out" 2>"$work/emulator.log" &
emulator_pid=$!
for _ in $(seq 200); do
  grep -q "cvemu ready $address" "$work/emulator.out" 2>/dev/null && break
  kill -0 "$emulator_pid" 2>/dev/null || { cat "$work/emulator.log"; exit 1; }
  sleep 0.1
done
grep -q "cvemu ready $address" "$work/emulator.out" || { echo "The emulator did not start."; exit 1; }

common=(-target "$address" -user admin -passwd "$password" -cacert "$build/certs/ca.pem" -l "$work/logs")
if [ -t 0 ]; then
  echo "Updating the emulated enclosure at $address to 3.60 (answer yes to go on)."
  mode=()
else
  echo "Updating the emulated enclosure at $address to 3.60 in deployment mode."
  mode=(-SMPJTB)
fi

status=0
"$build/cvupgrade" "${common[@]}" "${mode[@]}" -file "$image" || status=$?
echo "cvupgrade finished with exit status $status (20: update finished)."

# A discovery-only run shows both controllers at the new version and writes the discovery file.
"$build/cvupgrade" "${common[@]}" "${mode[@]}" -d || true
stop_emulator

echo "Log file:       $work/logs/qz/log/$address/cv.log"
# On a terminal cvupgrade has just named the discovery file itself.
[ ${#mode[@]} -eq 0 ] || echo "Discovery file: $work/logs/qz/log/$address/cvdata.xml"
[ "$status" -eq 20 ]
