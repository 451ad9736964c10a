#!/usr/bin/env bash
# Builds the Intel HEX decoder's libFuzzer target with clang (apart from the
# g++ build: no Qt, no CMake) and runs it for a bounded time.
#   scripts/fuzz.sh [seconds]    default 60; non-zero exit on a finding
# Findings land in build-fuzz/artifacts/; the corpus grows in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/corpus" "$out/seeds" "$out/artifacts"

clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Werror -I programmer -I platform \
  tests/fuzz/HexDecoderFuzz.cpp programmer/HexDecoder.cpp programmer/HexRecord.cpp \
  -o "$out/hexdecoder_fuzz"

# The committed fixtures are the seeds: real files from real tools.
cp tests/hexloader/fixtures/*.hex "$out/seeds/"

"$out/hexdecoder_fuzz" "$out/corpus" "$out/seeds" \
  -dict=tests/fuzz/hex.dict \
  -max_len=9216 \
  -max_total_time="$seconds" \
  -artifact_prefix="$out/artifacts/" \
  -print_final_stats=1
