#!/usr/bin/env bash
# Installs what is missing, builds Quorix and runs every test, then checks
# the same build:
#   1. one build as Debian builds its packages (RelWithDebInfo, hardened),
#      with any compiler warning an error, and every test in it;
#   2. the house style (clang-format, clang-tidy) over that build's sources;
#   3. the Debian package made from that build, and checked;
#   4. the HEX decoder under libFuzzer with AddressSanitizer and
#      UndefinedBehaviorSanitizer, for a bounded time.
# Each step says how long it took. `scripts/sanitize.sh` runs every test
# under the sanitizers as well; it takes as long again as this, so CI leaves
# it to whoever changes memory handling.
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

step "configure" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
step "build" cmake --build build -j"$jobs"
step "tests" bash -c 'cd build && ctest --output-on-failure -j"$1"' _ "$jobs"
step "house style" bash scripts/lint.sh build
step "package" bash scripts/check-package.sh build
step "fuzz" bash scripts/fuzz.sh 40
