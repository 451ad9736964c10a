#!/usr/bin/env bash
# Installs what is missing, builds Quorix and runs every test, then checks
# what ships:
#   1. every test in one build under AddressSanitizer and
#      UndefinedBehaviorSanitizer (optimised at -O1 with line tables, so the
#      bit-level simulations run at a useful speed and reports still name
#      the line);
#   2. the house style (clang-format, clang-tidy) over that build's sources;
#   3. the shipped programs built as Debian builds them, packaged and
#      checked (no tests or benches in that build: the first one ran them);
#   4. the HEX decoder under libFuzzer for a bounded time.
# Any compiler warning fails both builds. Each step says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

step() {
  local label=$1 start=$SECONDS
  shift
  echo "== $label"
  "$@"
  echo "== $label took $((SECONDS - start)) s"
}

sanitized=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
  -DQUORIX_SANITIZE=ON -DQUORIX_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
step "configure (sanitizers)" cmake -S . -B build-sanitize "${sanitized[@]}"
step "build (sanitizers)" cmake --build build-sanitize -j"$jobs"
step "tests (sanitizers)" bash -c 'cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$1"' _ "$jobs"
step "house style" bash scripts/lint.sh build-sanitize

step "configure (release)" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_WERROR=ON \
  -DQUORIX_BUILD_TESTS=OFF -DQUORIX_BUILD_BENCH=OFF
step "build (release)" cmake --build build -j"$jobs"
step "package" bash scripts/check-package.sh build

step "fuzz" bash scripts/fuzz.sh 30
