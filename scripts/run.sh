#!/usr/bin/env bash
# Builds the Linux hfgate (its Bluetooth world simulated) and starts it: type one JSON
# command per line, for example {"cmd":"list"} or {"cmd":"status"}.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake -S . -B build/linux >&2
cmake --build build/linux -j "$(nproc)" --target hfgate >&2
exec build/linux/hfgate
