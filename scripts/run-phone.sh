#!/usr/bin/env bash
# Sets the machine up, builds the program folder (no tests) and starts the phone under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KVP_BUILD_DIR:-$top/build}"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" program
. "$top/scripts/wine-session.sh"
trap kvp_wine_stop EXIT
kvp_wine_start "$build/wineprefix-run"
kvp_wine_register "$build/program/kvpmovie.dll"
program="$build/program"
( cd "$program" && wine kvphone.exe ) || true
echo "kvphone.exe exited; log: $program/kvphone.log; trace (with KVPT_TRACELEVEL set): $program/kvptlib.trc"
