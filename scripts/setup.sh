#!/usr/bin/env bash
# Installs everything the build, the emulator and the tests need on a fresh
# Debian machine. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format git ccache
  gsoap libgsoap-dev libssl-dev zlib1g-dev openssl
  libisal-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  python3 python3-jsonschema util-linux iproute2
  shellcheck pyflakes3
  curl nginx-light time
  ansible-core ansible-lint yamllint pylint pycodestyle python3-voluptuous
  clang libclang-rt-14-dev llvm
  dpkg-dev file lintian mandoc bash-completion
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
