#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   bash scripts/test.sh              the program as it ships, in build/
#   bash scripts/test.sh --sanitize   every test built with AddressSanitizer and UndefinedBehaviorSanitizer,
#                                     in build-sanitize/ (the window program itself is not built; its
#                                     widget tests are); the first finding fails its test
# ctest runs each test through tests/support/run-limited.sh.in, which limits its memory, file
# size, CPU time and output, on top of the time-out here.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

case "${1:-}" in
"")
  build="${ORBIX_BUILD_DIR:-$here/build}"
  bash "$here/scripts/setup.sh"
  ;;
--sanitize)
  build="${ORBIX_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
  ORBIX_INSTALL_ONLY=1 bash "$here/scripts/setup.sh"
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
  fi
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBIX_SANITIZE=ON \
    "${launcher[@]}" >/dev/null
  # The test executables as tests/CMakeLists.txt makes them, one per folder of tests; the
  # simulator and the command-line program that some of them run come with them.
  targets=()
  for dir in "$here"/tests/*/; do
    area="$(basename "$dir")"
    [ "$area" = support ] && continue
    if find "$dir" -name '*.cpp' -print -quit | grep -q .; then
      targets+=("test_$area")
    fi
  done
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" 2>&1 | tee "$build/build-output.log"
  ;;
*)
  echo "usage: bash scripts/test.sh [--sanitize]" >&2
  exit 2
  ;;
esac

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
