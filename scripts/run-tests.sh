#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KVP_BUILD_DIR:-$top/build}"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
. "$top/scripts/wine-session.sh"
trap kvp_wine_stop EXIT
kvp_wine_start "$build/wineprefix" fresh
kvp_wine_register "$build/program/kvpmovie.dll"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" </dev/null
