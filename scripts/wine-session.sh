# Sourced by the run scripts: a Wine prefix, one persistent wineserver and,
# for windows, an Xvfb display, all stopped again by kvp_wine_stop.
# Usage: kvp_wine_start PREFIX_DIR [fresh]
kvp_wine_start() {
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    export WINEARCH=win32
    # No Mono or Gecko installer prompts in a new prefix.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    if [ "${2:-}" = fresh ]; then rm -rf "$WINEPREFIX"; fi
    if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
        local fd_file
        fd_file=$(mktemp)
        # The screen as a file for window tests: pixels and screenshots.
        export KVP_XVFB_FBDIR
        KVP_XVFB_FBDIR=$(mktemp -d)
        Xvfb -displayfd 1 -screen 0 1024x768x24 -fbdir "$KVP_XVFB_FBDIR" -nolisten tcp >"$fd_file" 2>/dev/null &
        KVP_XVFB_PID=$!
        for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
        export DISPLAY=":$(head -n 1 "$fd_file")"
        rm -f "$fd_file"
    fi
    mkdir -p "$WINEPREFIX"
    wineserver -p
    # Start the prefix's background services now, detached from our output: a
    # service started later by a test would hold ctest's pipes open.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 </dev/null || true
    else
        wineboot >/dev/null 2>&1 </dev/null || true
    fi
    # A crashing test program prints its backtrace and ends instead of waiting at a
    # crash dialog on the display.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 </dev/null || true
    # Top-level windows not handed to a window manager: on a display without
    # one, every hidden or destroyed window otherwise waits 2 s for it.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >/dev/null 2>&1 </dev/null || true
}

kvp_wine_stop() {
    wineserver -k 2>/dev/null || true
    if [ -n "${KVP_XVFB_PID:-}" ]; then kill "$KVP_XVFB_PID" 2>/dev/null || true; fi
    if [ -n "${KVP_XVFB_FBDIR:-}" ]; then rm -rf "$KVP_XVFB_FBDIR"; fi
}

# Registers an in-process COM server (a DLL of the program folder) in the prefix.
kvp_wine_register() {
    wine regsvr32 /s "$(winepath -w "$1" 2>/dev/null </dev/null)" >/dev/null 2>&1 </dev/null \
        || echo "kvp_wine_register: $1 failed" >&2
}
