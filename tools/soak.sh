#!/usr/bin/env bash
# Camera-drop soak: kestrix-recorder records several cameras from one camsim
# that cuts every connection in the middle of a picture after a few pictures,
# until each camera has been cut DROPS times. Prints the reconnects and the
# recorder's threads, open descriptors and resident memory after a warm-up
# and at the end. Exits non-zero when the recorder dies or stops reconnecting.
# Usage: tools/soak.sh [--drops N] [--cameras N] [--build DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
drops=1000
cameras=4
build=$root/build
while (($#)); do
  case $1 in
    --drops) drops=$2; shift 2 ;;
    --cameras) cameras=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: tools/soak.sh [--drops N] [--cameras N] [--build DIR]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
camsim_pid=
recorder_pid=
cleanup() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
  [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/camsim/camsim" --port 0 --port-file "$work/port" --width 64 --height 48 --fps 100 \
  --fault cut --pictures 3 --report-seconds 1 >"$work/camsim.log" &
camsim_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
mkdir -p "$work/ws/cfg/IPCams"
for ((c = 1; c <= cameras; c++)); do
  printf '[General]\r\nAutostart=1\r\n[Connection]\r\nHost=127.0.0.1\r\nPort=%s\r\n[Recording]\r\nEnableRecording=1\r\nUseMaxSceneDuration=1\r\nMaxSceneDuration=30\r\n' \
    "$port" >"$work/ws/cfg/IPCams/Soak$c.cam"
done
"$build/recorder/kestrix-recorder" --workspace "$work/ws" --status-seconds 0 >"$work/recorder.log" 2>&1 &
recorder_pid=$!

connections() { sed -n 's/^camsim: \([0-9]*\) connections.*/\1/p' "$work/camsim.log" | tail -1; }
pictures() { sed -n 's/^camsim: [0-9]* connections, \([0-9]*\) pictures/\1/p' "$work/camsim.log" | tail -1; }
figures() {
  local threads rss fds
  threads=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$recorder_pid/status")
  rss=$(sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$recorder_pid/status")
  fds=$(ls "/proc/$recorder_pid/fd" | wc -l)
  echo "threads $threads, open descriptors $fds, resident $rss"
}
# Waits until camsim has accepted $1 connections; fails when the count stops moving.
wait_connections() {
  local last=-1 still=0 now
  while :; do
    kill -0 "$recorder_pid" 2>/dev/null || { echo "soak: the recorder ended" >&2; exit 1; }
    now=$(connections); now=${now:-0}
    ((now >= $1)) && return 0
    if ((now == last)); then
      ((++still > 30)) && { echo "soak: no reconnect for 30 s (at $now connections)" >&2; exit 1; }
    else
      still=0
    fi
    last=$now
    sleep 1
  done
}

warm=$((cameras * 20))
wait_connections "$warm"
start_connections=$(connections)
start_time=$(date +%s)
before=$(figures)
echo "soak: after warm-up ($start_connections connections): $before"
wait_connections $((start_connections + cameras * drops))
end_connections=$(connections)
after=$(figures)
seconds=$(($(date +%s) - start_time))
echo "soak: after $((end_connections - start_connections)) more drops and reconnects ($cameras cameras, $seconds s): $after"
echo "soak: camsim sent $(pictures) pictures on $end_connections connections"
kill -TERM "$recorder_pid"
wait "$recorder_pid" || { echo "soak: the recorder did not end cleanly" >&2; exit 1; }
recorder_pid=
grep 'stopped' "$work/recorder.log" | sed 's/^/soak: /'
