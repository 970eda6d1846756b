#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
# Seeds come from orbix-mkfile's sample files; findings are written to build-fuzz/findings/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORBIX_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
cxx="$(command -v clang++ || command -v clang++-14)"
cc="$(command -v clang || command -v clang-14)"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DORBIX_BUILD_TESTS=OFF -DORBIX_BUILD_GUI=OFF >/dev/null
targets=(fuzz_parse_file fuzz_os_file fuzz_store_file fuzz_frames fuzz_usb_frames fuzz_pipe_codec fuzz_pipe_controller fuzz_relay_frames)
cmake --build "$build" --target orbix-mkfile "${targets[@]}" -j2

seeds="$build/seeds"
rm -rf "$seeds"
"$build/tools/orbix-mkfile" --samples "$seeds/files" >/dev/null
"$build/tools/orbix-mkfile" --kind design --format early --node 1 --output "$seeds/files/Early_Node 1.bin"
"$build/tools/orbix-mkfile" --kind os --format early --type 4 --version 2.1 --output "$seeds/files/oxlu.bin"
mkdir -p "$seeds/store" "$seeds/frames" "$seeds/usb" "$seeds/pipe" "$build/findings"
# A ping reply frame received, then searched for with an exact mask.
printf '\x28\x00\xae\x1a\x30\x39\x31\x06\x00\x00\xa6\x38\x00\x00\x00\x00' >"$seeds/frames/ping-reply"
# An identity reply and a mode reply for byte-stream mode, then raw bytes, in pieces.
printf '\x1c\x00\x87\x03\x00\x07\x05\x01\x02\x08\x00\x86\x01\x00\xc0\x00\x01\x02' >"$seeds/usb/replies"
# A one-type store file: banner "x", then the three sections.
printf '\x01\x00x\x0c\x00\x00\x00\x00\x00\x00\x00\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\x00\x00' \
  >"$seeds/store/one-type.res"

# The Remote Server's stream: a logon accepted (client 3), then a pipe made to client 7 "Bob".
printf '\x09PS\x06\x00\x04\x00\x03\x00\x00\x00\x3fPS\x1f\x00\x36\x00\x07\x00\x00\x00Bob' >"$seeds/pipe/logon-pipe"
printf '%47s' '' >>"$seeds/pipe/logon-pipe"

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seed="$seeds/files"
  [ "$t" = fuzz_store_file ] && seed="$seeds/store"
  [ "$t" = fuzz_frames ] && seed="$seeds/frames"
  [ "$t" = fuzz_usb_frames ] && seed="$seeds/usb"
  [ "$t" = fuzz_pipe_codec ] || [ "$t" = fuzz_pipe_controller ] && seed="$seeds/pipe"
  echo "== $t: ${seconds}s"
  if ! "$build/tools/fuzz/$t" "$corpus" "$seed" -max_total_time="$seconds" -max_len=70000 \
       -artifact_prefix="$build/findings/$t-" -print_final_stats=1 2>"$build/findings/$t.log"; then
    status=1
    echo "!! $t found a problem; see $build/findings/$t.log"
  fi
  grep -E "stat::number_of_executed_units|cov:|SUMMARY" "$build/findings/$t.log" | tail -3 || true
done
exit $status
