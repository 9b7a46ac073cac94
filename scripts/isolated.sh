#!/usr/bin/env bash
# Runs a command in a private network namespace with loopback up and nothing
# else: the emulators of the tests listen on port 443 of 127.0.0.x and must
# meet neither another run on the machine nor anything else listening there.
#
#   bash scripts/isolated.sh COMMAND [ARGUMENTS...]
#
# As root the namespace is the network's only; as another user it comes with
# a user namespace in which that user is root. Calls nest: CTest runs each
# test through this script inside the namespace of the whole run, so every
# test has a network of its own.
set -euo pipefail
flags=(--net)
[ "$(id -u)" -eq 0 ] || flags+=(--map-root-user)
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare "${flags[@]}" bash -c 'ip link set lo up && exec "$@"' isolated "$@"
