#!/usr/bin/env bash
# Runs a window test program on an Xvfb screen of its own with 16 bits per pixel
# (the wineserver of the test run stays the same). Usage: kvpd_screen16.sh PROGRAM [ARGS...]
set -eu
prog=$1
shift
fbdir=$(mktemp -d)
fd_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 1024x768x16 -fbdir "$fbdir" -nolisten tcp >"$fd_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$fbdir" "$fd_file"' EXIT
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$fd_file")" KVP_XVFB_FBDIR="$fbdir" KVPD_SCREEN_BITS=16
wine "$prog" "$@" </dev/null
