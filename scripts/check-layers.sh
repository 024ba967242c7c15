#!/usr/bin/env bash
# Fails when a file under src/ includes a folder above its own. The folders, from the top
# down: main, hfp, bluetooth, events, win, common; a file may include its own folder and
# the ones below it. Usage: check-layers.sh [src folder], src/ of the repository by default.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
layers=(main hfp bluetooth events win common)

rank_of() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && echo "$i" && return
    done
    echo "unknown folder: $1" >&2
    return 1
}

status=0
for folder in "$src"/*/; do
    folder=$(basename "$folder")
    own=$(rank_of "$folder") || { status=1; continue; }
    while IFS=: read -r file line text; do
        included=$(sed -n 's/^#include "\([^/"]*\)\/.*/\1/p' <<<"$text")
        [ -n "$included" ] || continue
        rank=$(rank_of "$included" 2>/dev/null) || continue  # standin/, the platform's stand-in
        if [ "$rank" -lt "$own" ]; then
            echo "$file:$line: $folder includes $included, a folder above its own"
            status=1
        fi
    done < <(grep -rn '^#include "' "$src/$folder" || true)
done
exit $status
