#!/usr/bin/env bash
# Builds hfgate.exe and the winsim DLLs, makes a throwaway Wine prefix with them beside a
# copy of the exe, and starts that copy under Wine on this script's standard input and
# output, against the same simulated world as scripts/run.sh: type one JSON command per line,
# for example {"cmd":"list"} or {"cmd":"connect","address":"a0-b1-c2-d3-e4-f5"}.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build/windows -j "$(nproc)" >&2
prefix=$(mktemp -d /tmp/hfgate-wine-XXXXXX)
trap 'scripts/wine-prefix.sh remove "$prefix"' EXIT
scripts/wine-prefix.sh make "$prefix" build/windows/hfgate.exe build/windows/winsim >&2
# The world that users try is the default one: no variant of the black-box tests.
unset HFGATE_TEST_WORLD HFGATE_TEST_COMPLETION
scripts/wine-prefix.sh run "$prefix"
