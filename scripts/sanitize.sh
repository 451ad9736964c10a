#!/usr/bin/env bash
# Builds Quorix with AddressSanitizer and UndefinedBehaviorSanitizer
# (optimised at -O1 with line tables, so the bit-level simulations run at a
# useful speed and reports still name the line) and runs every test in it.
# About half an hour on 2 cores; scripts/test.sh is what CI runs.
#   scripts/sanitize.sh [BUILD_DIR]    default build-sanitize
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize}
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
  -DQUORIX_SANITIZE=ON -DQUORIX_WERROR=ON
cmake --build "$build" -j"$jobs"
cd "$build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs"
