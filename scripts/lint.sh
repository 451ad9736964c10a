#!/usr/bin/env bash
# Checks the house style and fails on the first kind of finding:
#   1. clang-format (.clang-format) on every C and C++ source of the project;
#   2. clang-tidy (.clang-tidy) on every source file of a CMake build.
#   scripts/lint.sh [BUILD_DIR]    default build
# BUILD_DIR must be configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON and
# built once, so that moc's generated headers exist. The generated sources
# themselves are not analysed. LINT_JOBS sets the parallel clang-tidy runs
# (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
jobs=${LINT_JOBS:-$(nproc)}
dirs=(app bench controls examples framework platform port programmer programmers simulator tests tools)

status=0

echo "== clang-format"
mapfile -t sources < <(find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "lint: formatting differs (clang-format -i FILE applies the house style)" >&2
  status=1
fi

echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no $build/compile_commands.json: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON and build" >&2
  exit 2
fi
# Only the project's own files, by absolute path; not the build tree's.
root=$(pwd)
root_re=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
dirs_re=$(IFS='|'; echo "${dirs[*]}")
if ! run-clang-tidy-14 -quiet -j "$jobs" -p "$build" "^$root_re/($dirs_re)/"; then
  status=1
fi
# Built by scripts/fuzz.sh outside CMake, so it has no compile command.
if ! clang-tidy --quiet tests/fuzz/HexDecoderFuzz.cpp -- -std=c++20 -I programmer -I platform; then
  status=1
fi

[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
