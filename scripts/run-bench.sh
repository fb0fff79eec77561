#!/usr/bin/env bash
# Sets the machine up, builds every benchmark with the program folder and runs each
# under Wine from its own folder. Each figure is printed as a ratio against its
# reference, measured in the same run; the ratios are gathered again at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KVP_BUILD_DIR:-$top/build}"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" benchmarks
. "$top/scripts/wine-session.sh"
trap kvp_wine_stop EXIT
kvp_wine_start "$build/wineprefix-bench"
kvp_wine_register "$build/program/kvpmovie.dll"
program_win="Z:$(printf '%s' "$build/program" | tr '/' '\\')"
summary=()
failed=0
while IFS= read -r bench; do
    [ -n "$bench" ] || continue
    name=$(basename "$bench" .exe)
    echo "== $name"
    if output=$(cd "$(dirname "$bench")" && WINEPATH="$program_win" wine "$bench" </dev/null 2>&1); then
        :
    else
        echo "$name failed (exit $?)"
        failed=1
    fi
    printf '%s\n' "$output" | tr -d '\r'
    while IFS= read -r line; do summary+=("$name: ${line#ratio: }"); done \
        < <(printf '%s\n' "$output" | tr -d '\r' | grep '^ratio: ' || true)
done < "$build/benchmarks.txt"
echo "== ratios against the references of this run"
printf '%s\n' "${summary[@]}"
exit "$failed"
