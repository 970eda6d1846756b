#!/usr/bin/env bash
# Installs what is missing, builds, writes the sample files, starts the simulated network on a
# pseudo-terminal and starts the ORBIX Downloader with COM1 bound to it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORBIX_BUILD_DIR:-$here/build}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  cat >&2 <<'MSG'
There is no display here. Run the program inside a virtual X server instead:
    xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/run.sh
(scripts/setup.sh installs xvfb). Then take pictures of it with, e.g., "import -window root shot.png".
MSG
  exit 1
fi

bash "$here/scripts/setup.sh"

# The sample Designs, Node OS files and bootloader go where the file dialog first looks.
if [ -n "${USERPROFILE:-}" ]; then
  designs="$USERPROFILE/My Documents/ORBIX"
else
  docs="$(xdg-user-dir DOCUMENTS 2>/dev/null || true)"
  [ -n "$docs" ] && [ "$docs" != "$HOME" ] || docs="$HOME/Documents"
  designs="$docs/ORBIX"
fi
mkdir -p "$designs"
if [ ! -e "$designs/Demo_Node 1.bin" ]; then
  "$build/tools/orbix-mkfile" --samples "$designs"
  echo "Sample files written to $designs"
fi

run="$(mktemp -d "${TMPDIR:-/tmp}/orbix-run.XXXXXX")"
link="$run/orbix-sim-port"
"$build/sim/orbix-sim" --scenario demo --link "$link" --transcript "$run/transcript.txt" &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$run"' EXIT
for _ in $(seq 1 50); do
  [ -e "$link" ] && break
  sleep 0.1
done
if [ ! -e "$link" ]; then
  echo "The simulator did not start." >&2
  exit 1
fi
echo "Simulated ORBIX network on $(readlink -f "$link") (COM1); transcript in $run/transcript.txt"
"$build/src/ui/orbix-downloader" --com "1=$link" "$@"
