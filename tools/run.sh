#!/usr/bin/env bash
# Sets up, builds and shows the main job on the bundled demo: a simulated camera
# (camsim) on a free loopback port whose square moves for a moment and then
# stands still, and the headless recorder on a copy of the demo workspace
# (tools/demo/workspace: one camera recording on motion with pre- and
# post-alarm and a small quota). A simulated titles server (titlesim) feeds
# the camera's titles channel, so the scenes carry titles. It records for
# about 30 seconds, or until Ctrl+C, printing a status line every 5 seconds,
# then describes the scenes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KX_BUILD_DIR:-$root/build}
seconds=${KX_DEMO_SECONDS:-30}

"$root/tools/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target camsim titlesim kestrix-recorder scenetool

port_file=$(mktemp)
"$build_dir/tools/camsim/camsim" --port 0 --mode multipart --fps 10 --still 80 \
  --port-file "$port_file" &
camsim_pid=$!
titles_port_file=$(mktemp)
"$build_dir/tools/titlesim/titlesim" --port 0 --port-file "$titles_port_file" \
  --script "$root/tools/demo/titles.txt" --loop </dev/null >/dev/null &
titlesim_pid=$!
trap 'kill "$camsim_pid" "$titlesim_pid" 2>/dev/null || true; rm -f "$port_file" "$titles_port_file"' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && [ -s "$titles_port_file" ] && break; sleep 0.1; done
port=$(cat "$port_file")
titles_port=$(cat "$titles_port_file")
echo "run: demo camera at http://127.0.0.1:$port/, titles server at 127.0.0.1:$titles_port"

# A fresh copy of the demo workspace, its camera pointed at the demo camera.
workspace=$build_dir/demo-workspace
rm -rf "$workspace"
cp -r "$root/tools/demo/workspace" "$workspace"
sed -i -e "s/^Port=.*/Port=$port\r/" -e "s/^TitlesServerPort=.*/TitlesServerPort=$titles_port\r/" \
  "$workspace/cfg/IPCams/Demo.cam"
echo "run: recording into $workspace/storage for $seconds seconds (Ctrl+C ends sooner)"

"$build_dir/recorder/kestrix-recorder" --workspace "$workspace" --status-seconds 5 \
  --run-seconds "$seconds" || true

echo
echo "run: the scenes recorded"
find "$workspace/storage" -name '*.dat' | sort | while read -r scene; do
  "$build_dir/tools/scenetool/scenetool" info "$scene" || true
  echo
done
