#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, then configures and builds everything.
# Safe to run again: it installs only missing packages and builds incrementally.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORBIX_BUILD_DIR:-$here/build}"

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-serialport-dev
          libgtest-dev googletest
          xvfb xauth ccache
          help2man librsvg2-bin dpkg-dev lintian desktop-file-utils shared-mime-info
          clang-format clang-tidy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# ORBIX_INSTALL_ONLY=1: only the packages (scripts/test.sh --sanitize configures its own build).
[ "${ORBIX_INSTALL_ONLY:-0}" = 1 ] && exit 0

# ccache keeps rebuilds of a fresh clone or a second work tree short; paths are taken
# relative to the source root so every checkout shares one cache.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ORBIX_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" >/dev/null
# What the build printed is kept: scripts/check-style.sh fails on a compiler warning in it (ccache
# prints a cached object's warnings again, so a fresh clone's build shows them all).
cmake --build "$build" -j"$(nproc)" 2>&1 | tee "$build/build-output.log"
