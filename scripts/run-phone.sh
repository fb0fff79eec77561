#!/usr/bin/env bash
# Sets the machine up, builds the program folder and starts the phone under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KVP_BUILD_DIR:-$top/build}"
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
. "$top/scripts/wine-session.sh"
trap kvp_wine_stop EXIT
kvp_wine_start "$build/wineprefix-run"
program="$build/program"
if [ -f "$program/kvphone.exe" ]; then
    ( cd "$program" && wine kvphone.exe ) || true
    echo "kvphone.exe exited; trace: $program/kvptlib.trc (when KVPT_TRACELEVEL is set), log: $program/kvphone.log"
else
    # No launcher yet: show the trace library at work through its test client.
    trc="$build/demo.trc"
    KVPT_TRACELEVEL="9>$trc" WINEPATH="Z:${program//\//\\}" wine "$build/tests/trace/trace_probe.exe" calls
    cat "$trc"
fi
