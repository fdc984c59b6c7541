#!/usr/bin/env bash
# Sets up, builds and starts the suite on the bundled demo camera: a simulated
# camera (camsim) on a free loopback port, and the newest program that can show it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KX_BUILD_TESTS=${KX_BUILD_TESTS:-OFF}
"$root/tools/build.sh" -DKX_BUILD_TESTS="$KX_BUILD_TESTS" -DKX_BUILD_BENCH=OFF
build_dir=${KX_BUILD_DIR:-$root/build}

camsim="$build_dir/tools/camsim/camsim"
if [ ! -x "$camsim" ]; then
  echo "run: nothing runnable has been built yet" >&2
  exit 1
fi

port_file=$(mktemp)
"$camsim" --port 0 --mode multipart --port-file "$port_file" &
camsim_pid=$!
trap 'kill "$camsim_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")
echo "run: demo camera at http://127.0.0.1:$port/"

if [ -x "$build_dir/workspace/kestrix" ]; then
  "$build_dir/workspace/kestrix" --demo-camera "http://127.0.0.1:$port/"
else
  # Until the monitor exists, the camera probe is the newest program: it shows
  # what the reader gets from the demo camera.
  "$build_dir/tools/camprobe/camprobe" --seconds 10 "http://127.0.0.1:$port/"
fi
