#!/usr/bin/env bash
# Sets up, builds and starts the suite on the bundled demo camera: a simulated
# camera (camsim) on a free loopback port, and the newest program that can show it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KX_BUILD_DIR:-$root/build}

"$root/tools/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target camsim camprobe

port_file=$(mktemp)
"$build_dir/tools/camsim/camsim" --port 0 --mode multipart --port-file "$port_file" &
camsim_pid=$!
trap 'kill "$camsim_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")
echo "run: demo camera at http://127.0.0.1:$port/"

# Until the monitor exists, the camera probe is the newest program: it shows
# what the frame reader gets from the demo camera.
"$build_dir/tools/camprobe/camprobe" --seconds 10 "http://127.0.0.1:$port/"
