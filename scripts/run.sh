#!/usr/bin/env bash
# Installs what is missing, builds, writes the sample files, starts the simulated network on a
# pseudo-terminal and starts the ORBIX Downloader with COM1 bound to it.
#   bash scripts/run.sh [--scenario NAME|FILE] [--remote] [orbix-downloader options...]
# --scenario picks the simulated network (default demo; `orbix-sim --list` shows the built-in
# ones); every other argument goes to orbix-downloader.
# --remote reaches the simulated network through the Remote Downloader instead: it also starts
# orbix-relay on loopback and "Bench" serving COM1 with orbix-cli serve, adds a connection
# profile "Alice" for it and starts the window with --remote.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORBIX_BUILD_DIR:-$here/build}"

scenario=demo
remote=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario)
      [ $# -ge 2 ] || { echo "run.sh: --scenario needs a scenario name or file" >&2; exit 2; }
      scenario="$2"; shift 2 ;;
    --scenario=*) scenario="${1#--scenario=}"; shift ;;
    --remote) remote=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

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
"$build/sim/orbix-sim" --scenario "$scenario" --link "$link" --transcript "$run/transcript.txt" &
sim=$!
pids=($sim)
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$run"' EXIT
for _ in $(seq 1 50); do
  [ -e "$link" ] && break
  sleep 0.1
done
if [ ! -e "$link" ]; then
  echo "The simulator did not start." >&2
  exit 1
fi
echo "Simulated ORBIX network \"$scenario\" on $(readlink -f "$link") (COM1); transcript in $run/transcript.txt"
if [ "$scenario" = demo ]; then
  cat <<MSG
First download: click File, choose "Cab_Node 5.bin" (node 5, the Lumen III waiting invalidated
in its bootloader) and click Download. Once it says "Done." node 5 is live, and "Demo_Node 1.bin",
"Demo_Node 2.bin" and "Demo_Node 3.bin" download to the live nodes 1, 2 and 3. (While node 5
waits, a live node cannot be downloaded; the window explains why.) The sample files are in
$designs.
MSG
fi
# Only a scenario file can ask for a transceiver that keeps its speed until its power is recycled.
if [ -f "$scenario" ] && grep -Eq '"keepsSpeedUntilRecycled"[[:space:]]*:[[:space:]]*true' "$scenario"; then
  cat <<MSG
This scenario's Serial Transceiver keeps its speed until its power is recycled: after a download
that stopped half-way, the next one says "Communication with bootloader has been lost." until you
recycle its power with   kill -USR2 $sim
MSG
fi
if [ "$remote" = 1 ]; then
  # The two logon IDs are made for this run; the relay knows only their SHA-256.
  umask 077
  head -c 18 /dev/urandom | base64 >"$run/alice.logon"
  head -c 18 /dev/urandom | base64 >"$run/bench.logon"
  {
    echo "# SHA-256 of a logon ID, then the display name it may use"
    echo "$(head -n1 "$run/alice.logon" | tr -d '\n' | sha256sum | cut -d' ' -f1) Alice"
    echo "$(head -n1 "$run/bench.logon" | tr -d '\n' | sha256sum | cut -d' ' -f1) Bench"
  } >"$run/logons"
  coproc relay { "$build/relay/orbix-relay" --listen 127.0.0.1:0 --logons "$run/logons" --log "$run/relay.log"; }
  pids+=($relay_PID)
  read -r port <&"${relay[0]}" || { echo "The relay did not start." >&2; exit 1; }
  "$build/src/cli/orbix-cli" serve --port "$link" --transceiver serial --server "127.0.0.1:$port" --user Bench \
    --logon-file "$run/bench.logon" --allow Alice >"$run/serve.txt" 2>&1 &
  pids+=($!)
  "$build/src/cli/orbix-cli" profiles delete Alice >/dev/null 2>&1 || true
  "$build/src/cli/orbix-cli" profiles add --user Alice --server 127.0.0.1 --port "$port" \
    --logon-file "$run/alice.logon" >/dev/null
  cat <<MSG
Remote Downloader: orbix-relay on 127.0.0.1:$port (log $run/relay.log); "Bench" serves COM1 and
grants access to Alice (what it prints: $run/serve.txt). Choose the Remote Downloader with the
profile "Alice", then "Bench [Downloader]" as the remote user. The simulated Serial Transceiver
stays in passthrough after a download; recycle its power with   kill -USR2 $sim
MSG
  "$build/src/ui/orbix-downloader" --remote ${args[@]+"${args[@]}"}
else
  "$build/src/ui/orbix-downloader" --com "1=$link" ${args[@]+"${args[@]}"}
fi
