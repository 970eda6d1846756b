#!/usr/bin/env bash
# Builds the Debian package orbix-downloader_<version>_<arch>.deb into the build folder:
# installs what a fresh Debian machine lacks, builds as scripts/setup.sh does, then packs.
# Install it with: sudo apt install ./build/orbix-downloader_*.deb
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORBIX_BUILD_DIR:-$here/build}"

bash "$here/scripts/setup.sh"
# The package is made from the build as it ships: with tests or without, never sanitized.
if grep -q '^ORBIX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "package.sh: $build is a sanitizer build; packages are made from the normal build" >&2
  exit 2
fi
cpack --config "$build/CPackConfig.cmake" -B "$build" >"$build/cpack.log" 2>&1 || {
  cat "$build/cpack.log" >&2
  exit 1
}
rm -rf "$build/_CPack_Packages"
deb="$(ls -t "$build"/orbix-downloader_*.deb | head -n 1)"
echo "$deb"
echo "Install it with: sudo apt install $deb"
