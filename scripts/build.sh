#!/usr/bin/env bash
# Configures and builds into build/ (the program folder is build/program): everything,
# or only the targets named (`program` is the program folder alone).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KVP_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
