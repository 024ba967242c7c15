#!/usr/bin/env bash
# Builds both targets and runs every test: the Linux build as it is and under
# ThreadSanitizer, with hfgate.exe run under Wine by the black-box tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
cmake --build build/windows -j "$jobs"
exe="$root/build/windows/hfgate.exe"

run_suite() {
    local name=$1
    shift
    cmake -S . -B "build/$name" -DHFGATE_WINDOWS_EXE="$exe" "$@"
    cmake --build "build/$name" -j "$jobs"
    (cd "build/$name" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

run_suite linux
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_suite tsan -DHFGATE_SANITIZE=thread
