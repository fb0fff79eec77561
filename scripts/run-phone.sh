#!/usr/bin/env bash
# Sets the machine up, builds the program folder (no tests) and starts the phone under
# Wine. Without a display it runs on an Xvfb screen of its own and leaves a screenshot
# of its main dialog beside the program folder. It runs until its main dialog is
# closed or Ctrl+C (or KVP_RUN_SECONDS) stops it; a stop closes the main dialog, so
# the phone ends as a user's close ends it and saves its tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KVP_BUILD_DIR:-$top/build}"
caption="ZevuDevod 2.0"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" program
. "$top/scripts/wine-session.sh"
trap kvp_wine_stop EXIT
kvp_wine_start "$build/wineprefix-run"
kvp_wine_register "$build/program/kvpmovie.dll"
program="$build/program"
( cd "$program" && exec wine kvphone.exe ) &
phone=$!

main_dialog_shown() { xwininfo -root -tree 2>/dev/null | grep -q "\"$caption\""; }

stop_phone() {
    trap - INT TERM
    echo "closing the main dialog of kvphone.exe"
    wine taskkill /im kvphone.exe >/dev/null 2>&1 || true
    for _ in $(seq 20); do kill -0 "$phone" 2>/dev/null || return 0; sleep 0.5; done
    echo "kvphone.exe did not end: stopping it"
    wineserver -k 2>/dev/null || true
}
trap 'stop_phone' INT TERM

for _ in $(seq 60); do
    main_dialog_shown && break
    kill -0 "$phone" 2>/dev/null || break
    sleep 0.5
done
if main_dialog_shown; then
    echo "kvphone.exe shows its main dialog \"$caption\""
    if [ -n "${KVP_XVFB_PID:-}" ]; then
        sleep 2  # the movie's first paint
        shot="$build/phone-screenshot.png"
        python3 "$top/scripts/xwd-to-png.py" "$KVP_XVFB_FBDIR/Xvfb_screen0" "$shot"
        echo "screenshot of the hidden screen: $shot"
    fi
else
    echo "kvphone.exe shows no main dialog; see $program/kvphone.log"
fi
if [ -n "${KVP_RUN_SECONDS:-}" ]; then
    for _ in $(seq "$KVP_RUN_SECONDS"); do kill -0 "$phone" 2>/dev/null || break; sleep 1; done
    kill -0 "$phone" 2>/dev/null && stop_phone
else
    echo "kvphone.exe runs until its main dialog is closed (Ctrl+C stops it)"
fi
wait "$phone" && code=0 || code=$?
echo "kvphone.exe exited with $code; log: $program/kvphone.log; trace (with KVPT_TRACELEVEL set): $program/kvptlib.trc"
