#!/usr/bin/env bash
# Sets up, builds and shows the suite on the bundled demo: a simulated camera
# (camsim, steerable with pan/tilt/zoom) on a free loopback port, a simulated
# titles server (titlesim) feeding its titles channel, and a copy of the demo
# workspace (tools/demo/workspace: one camera recording on motion with pre-
# and post-alarm and a small quota, and a view of it in four windows).
#
#   ./tools/run.sh             the kestrix window on the demo workspace; the
#                              headless recorder records on motion into its
#                              archive meanwhile. Open "Живое видео" of the
#                              camera in the tree to watch it, or the view
#                              "Demo 2x2" under "Виды". Ends with the window.
#   ./tools/run.sh --recorder  no window: the headless recorder alone for about
#                              30 seconds (KX_DEMO_SECONDS) or until Ctrl+C,
#                              a status line every 5 seconds, then the scenes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KX_BUILD_DIR:-$root/build}
seconds=${KX_DEMO_SECONDS:-30}
mode=window
case "${1:-}" in
  "") ;;
  --recorder) mode=recorder ;;
  *) echo "usage: $0 [--recorder]" >&2; exit 2 ;;
esac

"$root/tools/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
targets=(camsim titlesim kestrix-recorder scenetool)
[ "$mode" = window ] && targets+=(kestrix)
cmake --build "$build_dir" --target "${targets[@]}"

port_file=$(mktemp)
"$build_dir/tools/camsim/camsim" --port 0 --mode multipart --fps 10 --still 80 --ptz \
  --port-file "$port_file" &
camsim_pid=$!
titles_port_file=$(mktemp)
"$build_dir/tools/titlesim/titlesim" --port 0 --port-file "$titles_port_file" \
  --script "$root/tools/demo/titles.txt" --loop </dev/null >/dev/null &
titlesim_pid=$!
recorder_pid=
cleanup() {
  kill $recorder_pid "$camsim_pid" "$titlesim_pid" 2>/dev/null || true
  rm -f "$port_file" "$titles_port_file"
}
trap cleanup EXIT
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
# View files name their cameras by full path, in Windows-1251 as the files
# are written: point them at this copy.
if ! workspace_1251=$(printf '%s' "$workspace" | iconv -f UTF-8 -t WINDOWS-1251); then
  echo "run: $workspace cannot be written in Windows-1251; the demo view will not find its camera" >&2
  workspace_1251=$workspace
fi
escaped=$(printf '%s' "$workspace_1251" | LC_ALL=C sed -e 's/[\\|&]/\\&/g')
find "$workspace/cfg/Views" -name '*.vw' -exec env LC_ALL=C sed -i \
  "s|^ItemName=.*/cfg/IPCams/|ItemName=$escaped/cfg/IPCams/|" {} +

if [ "$mode" = window ]; then
  echo "run: kestrix on $workspace; the recorder records on motion into $workspace/storage"
  "$build_dir/recorder/kestrix-recorder" --workspace "$workspace" --status-seconds 0 &
  recorder_pid=$!
  "$build_dir/workspace/kestrix" --workspace "$workspace" || true
  exit 0
fi

echo "run: recording into $workspace/storage for $seconds seconds (Ctrl+C ends sooner)"
"$build_dir/recorder/kestrix-recorder" --workspace "$workspace" --status-seconds 5 \
  --run-seconds "$seconds" || true

echo
echo "run: the scenes recorded"
find "$workspace/storage" -name '*.dat' | sort | while read -r scene; do
  "$build_dir/tools/scenetool/scenetool" info "$scene" || true
  echo
done
