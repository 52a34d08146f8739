#!/bin/bash
# Installs what the builds and tests need on a Debian 12 machine (as root), only when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config libgtest-dev libbenchmark-dev
  libspng-dev libssl-dev zlib1g-dev nlohmann-json3-dev libsimdjson-dev libicu-dev unicode-data
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 cups printer-driver-cups-pdf poppler-utils
  binutils-mingw-w64-x86-64
  xvfb xauth xdotool xclip x11-utils imagemagick chromium fonts-dejavu-core fonts-liberation2
  fonts-noto-cjk
  python3 time git)
# --list: the packages, one a line (tools/check-setup.py reads them).
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
