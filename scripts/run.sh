#!/usr/bin/env bash
# Installs what is missing, builds Quorix and starts it on the simulated
# programmer (a virtual PC with a device on its LPT1 cable).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target quorix
exec build/app/quorix --simulate "$@"
