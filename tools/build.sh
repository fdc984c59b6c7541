#!/usr/bin/env bash
# Sets up the machine (only what is missing) and builds everything into build/.
# Extra arguments go to CMake's configure step, e.g. -DKX_SANITIZE=address,undefined.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build_dir=${KX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
