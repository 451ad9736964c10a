#!/usr/bin/env bash
# Builds the libFuzzer targets of the file decoders with clang (apart from
# the g++ build: no Qt, no CMake) and runs each for a share of a bounded
# time: the window's Intel HEX decoder, and the core's Intel HEX, S-record
# and ELF decoders and its choice of format from a file's contents (which
# reaches the raw binary decoder too).
#   scripts/fuzz.sh [seconds]    default 60 in all; non-zero exit on a finding
# Findings land in build-fuzz/artifacts/; each target's corpus grows in
# build-fuzz/corpus-NAME/. Each target prints its exec count at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/artifacts" "$out/obj"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
  -Wall -Wextra -Werror -I programmer -I platform -I port)

# The core's decoders and writers once, shared by its four targets.
core=(programmer/HexRecord.cpp programmer/TextRecords.cpp programmer/FilePlacement.cpp
  programmer/IntelHexFile.cpp programmer/SRecordFile.cpp programmer/ElfFile.cpp programmer/FileFormats.cpp
  programmer/Parts.cpp programmer/PartLookup.cpp programmer/Fuses.cpp programmer/ChipProtection.cpp
  programmer/IntelHexWriter.cpp programmer/MemoryFileWriter.cpp port/FileReplacement.cpp)
objects=()
for source in "${core[@]}"; do
  object="$out/obj/$(basename "${source%.cpp}").o"
  clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$object" &
  objects+=("$object")
done
wait

clang++ "${flags[@]}" -fsanitize=fuzzer tests/fuzz/HexDecoderFuzz.cpp programmer/HexDecoder.cpp \
  programmer/HexRecord.cpp -o "$out/hexdecoder_fuzz"
for target in intelhex:0 srecord:1 elf:3 auto:-1; do
  clang++ "${flags[@]}" -fsanitize=fuzzer -DQUORIX_FUZZ_FORMAT="${target#*:}" tests/fuzz/ProgramFileFuzz.cpp \
    "${objects[@]}" -o "$out/${target%%:*}_fuzz"
done

# The seeds are real files from real tools: the committed fixtures.
seed() {
  local name=$1
  shift
  mkdir -p "$out/seeds-$name" "$out/corpus-$name"
  cp "$@" "$out/seeds-$name/"
}
seed hexdecoder tests/hexloader/fixtures/*.hex
seed intelhex tests/hexloader/fixtures/*.hex tests/fixtures/elf/*.hex tests/fixtures/parts/atmega2560*.hex
seed srecord tests/fixtures/elf/*.srec
seed elf tests/fixtures/elf/*.elf tests/fixtures/elf/*.o tests/fixtures/elf/host-exe
seed auto tests/fixtures/elf/*.elf tests/fixtures/elf/*.srec tests/fixtures/elf/*.bin tests/fixtures/elf/*.hex

# Each target's log is kept whole in build-fuzz/NAME.log; its findings and
# exec count are shown. Every target runs; any finding fails the step.
failed=0
run() {
  local name=$1 dict=$2 share=$3 status=0
  "$out/${name}_fuzz" "$out/corpus-$name" "$out/seeds-$name" \
    -dict="$dict" -max_len=65536 -max_total_time="$share" -artifact_prefix="$out/artifacts/$name-" \
    -print_final_stats=1 >"$out/$name.log" 2>&1 || status=$?
  grep -E 'Fuzz: |ERROR|SUMMARY|artifact' "$out/$name.log" || true
  echo "fuzz $name: $share s, $(grep -oP 'number_of_executed_units: \K[0-9]+' "$out/$name.log") execs, exit $status"
  [[ $status -eq 0 ]] || failed=1
}
share=$((seconds / 5 > 1 ? seconds / 5 : 1))
run hexdecoder tests/fuzz/hex.dict "$share"
run intelhex tests/fuzz/hex.dict "$share"
run srecord tests/fuzz/srec.dict "$share"
run elf tests/fuzz/elf.dict "$share"
run auto tests/fuzz/elf.dict "$share"
exit "$failed"
