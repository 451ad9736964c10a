#!/usr/bin/env bash
# Installs what is missing, builds Quorix and the terminal tools that
# README's steps use (quorix-cli, quorix-transfer), and starts the window on
# the simulated programmer (a virtual PC with a device on its LPT1 cable).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target quorix quorix-cli quorix-transfer
exec build/app/quorix --simulate "$@"
