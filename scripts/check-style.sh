#!/usr/bin/env bash
# Fails when the sources are not as this project keeps them:
#   - a C++ file that clang-format would change (.clang-format);
#   - a compiler warning in what the last builds printed (build/ and build-sanitize/, written by
#     scripts/setup.sh and scripts/test.sh --sanitize);
#   - a clang-tidy finding (.clang-tidy) in the C++ files of the core, the simulator and the tools
#     that changed since ORBIX_LINT_BASE (default: the commit before the newest one). The whole
#     tree takes far longer than the rest of CI on two cores, so only what changed is looked at.
# Run it after scripts/test.sh (clang-tidy reads build/compile_commands.json).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "check-style: the files above are not formatted; run clang-format -i on them" >&2
  status=1
fi

for log in build/build-output.log build-sanitize/build-output.log; do
  [ -f "$log" ] || continue
  if grep -E "(^|[^a-z])warning:" "$log" >&2; then
    echo "check-style: the build printed compiler warnings ($log)" >&2
    status=1
  fi
done

base="${ORBIX_LINT_BASE:-HEAD~1}"
if [ -f build/compile_commands.json ] && git rev-parse --verify -q "$base" >/dev/null; then
  mapfile -t changed < <(git diff --name-only --diff-filter=AM "$base" -- 'src/*.cpp' 'sim/*.cpp' 'tools/*.cpp')
  if [ ${#changed[@]} -gt 0 ]; then
    echo "check-style: clang-tidy on ${#changed[@]} changed files since $base"
    if ! printf '%s\0' "${changed[@]}" |
      xargs -0 -n 4 -P "$(nproc)" clang-tidy -p build --quiet --warnings-as-errors='*' 2>/dev/null; then
      echo "check-style: clang-tidy found the problems above" >&2
      status=1
    fi
  fi
else
  echo "check-style: no build/compile_commands.json or no $base: clang-tidy skipped" >&2
fi
exit $status
