#!/usr/bin/env bash
# Installs what is missing, builds Quorix and runs every test: once in a
# normal build, with the Debian package and the house style (clang-format,
# clang-tidy) checked after it, then the HEX decoder under libFuzzer for a
# bounded time, then once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Any compiler warning fails both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# Warnings fail both builds; the compile commands are for the lint step.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
bash scripts/check-package.sh build
bash scripts/lint.sh build

bash scripts/fuzz.sh 60

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORIX_SANITIZE=ON -DQUORIX_WERROR=ON
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")
