#!/usr/bin/env bash
# Builds both targets and runs every test: the Linux build as it is (with hfgate.exe run
# under Wine by the black-box tests), under ThreadSanitizer and under AddressSanitizer with
# UBSan; then runs each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
cmake --build build/windows -j "$jobs"
exe="$root/build/windows/hfgate.exe"

passed=0
run_suite() {
    local name=$1
    shift
    cmake -S . -B "build/$name" "$@"
    cmake --build "build/$name" -j "$jobs"
    (cd "build/$name" && ctest -j "$jobs" --output-on-failure --timeout 600) | tee "build/$name/ctest.log"
    passed=$((passed + $(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "build/$name/ctest.log")))
}

# hfgate.exe and the winsim DLLs are the same for all three suites, so only the first runs
# them under Wine.
run_suite linux -DHFGATE_WINDOWS_EXE="$exe"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_suite tsan -DHFGATE_SANITIZE=thread -DHFGATE_WINDOWS_EXE=
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    run_suite asan -DHFGATE_SANITIZE=address -DHFGATE_WINDOWS_EXE=

# Each fuzzer for a minute, all at once, on a copy of its seed corpus so the repo is not
# written; a crash, a broken property, a leak or an input that runs 10 s fails the run.
cmake -S . -B build/fuzz -DHFGATE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs"
rm -rf build/fuzz/runs
pids=()
for fuzzer in build/fuzz/fuzz/*_fuzzer; do
    target=$(basename "$fuzzer" _fuzzer)
    run="build/fuzz/runs/$target"
    mkdir -p "$run/findings"
    cp -r "fuzz/corpus/$target" "$run/corpus"
    options=(-max_total_time=60 -timeout=10 -print_final_stats=1 -artifact_prefix="$run/findings/")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
    "$fuzzer" "${options[@]}" "$run/corpus" >"$run/log" 2>&1 &
    pids+=("$!:$target")
done
failed=0
for entry in "${pids[@]}"; do
    target=${entry#*:}
    if wait "${entry%%:*}"; then
        echo "fuzz $target: $(grep -h 'stat::number_of_executed_units' "build/fuzz/runs/$target/log")"
        passed=$((passed + 1))
    else
        echo "fuzz $target: FINDING, see build/fuzz/runs/$target/"
        tail -n 40 "build/fuzz/runs/$target/log"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
