#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets with the suite's own tools: camsim
# replies, a scene recorded by kestrix-recorder, titlesim messages, the demo's
# camera file (and two small BMP pictures written out byte by byte). Usage: fuzz/make-corpus.sh [BUILD_DIR] (default build). The
# corpora are kept in the repository; run this again when a format changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
corpus=$root/fuzz/corpus
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

# camsim in the given mode; its port in $port.
start_camsim() {
  rm -f "$work/port"
  "$build/tools/camsim/camsim" --port 0 --port-file "$work/port" --width 16 --height 16 --quality 50 \
    --fps 0 --pictures 2 "$@" >/dev/null &
  pids+=($!)
  wait_for_file "$work/port"
  port=$(cat "$work/port")
}

# One request to 127.0.0.1:$port; the whole reply (the server closes) into $1.
fetch() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /video.cgi HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  cat <&3 >"$1"
  exec 3<&-
}

mkdir -p "$corpus"/{reader_reply,jpeg,scene_reader,index_rebuild,scmp,camera_file,ini,bmp}

# Replies: the first byte chooses the reader's settings (bit 0 raw scan, bit 1 decode).
reply() {  # NAME FLAGS CAMSIM-OPTIONS...
  local name=$1 flags=$2
  shift 2
  start_camsim "$@"
  fetch "$work/reply"
  { printf "\\x$flags"; cat "$work/reply"; } >"$corpus/reader_reply/$name"
}
reply multipart 02 --mode multipart
reply multipart-no-length 00 --mode multipart --no-content-length --quoted-boundary
reply single 02 --mode single
reply raw 03 --mode raw
reply unauthorised 00 --mode single --user u --password p
reply truncated 02 --mode multipart --fault truncated

# Pictures: the first byte chooses the decoding scale.
start_camsim --mode single
fetch "$work/reply"
picture=$work/picture.jpg
sed -n '/^\r$/,$p' "$work/reply" | tail -c +3 >"$picture"
{ printf '\x00'; cat "$picture"; } >"$corpus/jpeg/full"
{ printf '\x01'; cat "$picture"; } >"$corpus/jpeg/half"

# A scene recorded from camsim.
start_camsim --mode multipart --fps 20
mkdir -p "$work/ws/cfg/IPCams"
printf '[General]\r\nAutostart=1\r\n[Connection]\r\nHost=127.0.0.1\r\nPort=%s\r\n[Recording]\r\nEnableRecording=1\r\n' \
  "$port" >"$work/ws/cfg/IPCams/Seed.cam"
"$build/recorder/kestrix-recorder" --workspace "$work/ws" --run-seconds 1 --status-seconds 0 >/dev/null
data=$(find "$work/ws/storage" -name '*.dat' | head -1)
index=${data%.dat}.idx
# The first few frames and their records keep the seed small.
head -c 4000 "$data" >"$work/scene.dat"
head -c 64 "$index" >"$work/scene.idx"
index_length=$(stat -c %s "$work/scene.idx")
{ printf "\\x$(printf %02x $((index_length >> 8)))\\x$(printf %02x $((index_length & 255)))"
  cat "$work/scene.idx" "$work/scene.dat"; } >"$corpus/scene_reader/recorded"
{ printf '\x3f'; cat "$work/scene.dat"; } >"$corpus/index_rebuild/recorded"
{ printf '\x00'; cat "$work/scene.dat"; } >"$corpus/index_rebuild/recorded-small-blocks"

# What titlesim says to a client that logs in, and pushed titles.
rm -f "$work/port"
printf '0 titles 1 Касса 1: чек 42\n0 clear 1\n0 event alarm zone=2\n' >"$work/script"
"$build/tools/titlesim/titlesim" --port 0 --port-file "$work/port" --script "$work/script" --loop \
  >/dev/null </dev/null &
pids+=($!)
wait_for_file "$work/port"
port=$(cat "$work/port")
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'Action: Login\r\nUsername: root\r\nSecret: tovy\r\n\r\nAction: Ping\r\n\r\n' >&3
timeout 1 cat <&3 >"$corpus/scmp/session" || true
exec 3<&-

cp "$root/tools/demo/workspace/cfg/IPCams/Demo.cam" "$corpus/camera_file/demo.cam"
cp "$root/tools/demo/workspace/cfg/IPCams/Demo.cam" "$corpus/ini/demo.cam"
printf '[Window]\r\nRect=10,20,300,400\r\nStarted=14.12.2026 10:00:00\r\nFont="Arial",10,0,0\r\nOn=1\r\n' \
  >"$corpus/ini/typed.ini"
# Two small BMP pictures written by hand: 24 bits bottom-up, 8 bits run-length coded.
printf 'BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x10\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x00' \
  >"$corpus/bmp/rgb24"
printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x3e\x00\x00\x00\x28\x00\x00\x00\x04\x00\x00\x00\x02\x00\x00\x00\x01\x00\x08\x00\x01\x00\x00\x00\x10\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\x00\x04\x01\x00\x00\x02\x00\x02\x01\x00\x00\x00\x01' \
  >"$corpus/bmp/rle8"
echo "fuzz corpora written under $corpus"
