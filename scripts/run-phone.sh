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
( cd "$program" && exec wine kvphone.exe ) &
phone=$!
if [ -n "${KVP_XVFB_PID:-}" ]; then
    # A screen of our own that nobody sees: the phone gets a while, then it is stopped.
    seconds="${KVP_RUN_SECONDS:-15}"
    for _ in $(seq "$seconds"); do kill -0 "$phone" 2>/dev/null || break; sleep 1; done
    if kill -0 "$phone" 2>/dev/null; then
        echo "kvphone.exe still running after $seconds s on the hidden screen: stopping it"
        wineserver -k 2>/dev/null || true
    fi
else
    echo "kvphone.exe runs until its main dialog is closed (Ctrl+C stops it)"
fi
wait "$phone" || true
echo "kvphone.exe exited; log: $program/kvphone.log; trace (with KVPT_TRACELEVEL set): $program/kvptlib.trc"
