#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build, the demo and the tests need.
#
#   scripts/setup-debian.sh          everything: building, the demo, every test (run-tests, CI)
#   scripts/setup-debian.sh --demo   only what building and running the demo needs: no kernel headers, no qemu,
#                                    no PostgreSQL server, no test tools
#
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

# Building every program and library (the test programs and benchmarks are built too).
build=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6sql6-sqlite
  libsodium-dev libpq-dev nlohmann-json3-dev libsimpleini-dev libkainjow-mustache-dev libsqlite3-dev
  librsvg2-bin
  qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev libicu-dev
)
# Running the demo: Chinese texts and fonts, and a virtual display when there is no screen.
demo=(
  qt6-translations-l10n fonts-noto-cjk fonts-wqy-zenhei
  xvfb xauth
)
# The tests: sanitizers and fuzzing, source format, PDFs read back, windows under X, the PostgreSQL server and
# driver, the kernel module and its USB gadget test in qemu, the Debian packages and their checks.
tests=(
  clang libclang-rt-14-dev clang-format
  poppler-utils x11-utils xdotool imagemagick
  postgresql libqt6sql6-psql
  linux-headers-amd64 kmod qemu-system-x86 linux-image-amd64 busybox-static cpio
  dpkg-dev file lintian binutils desktop-file-utils unzip
)

packages=("${build[@]}" "${demo[@]}")
case "${1:-}" in
--demo) ;;
"") packages+=("${tests[@]}") ;;
*)
  echo "usage: $0 [--demo]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
