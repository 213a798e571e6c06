#!/usr/bin/env bash
# The line and branch coverage that the converters' corpora reach: builds the three converter
# targets with clang's source coverage in build/fuzz-coverage, runs each once over every input
# of its corpora in build/fuzz/corpus (grown by fuzz/run.sh) and reports the converters' files.
#   bash fuzz/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/fuzz-coverage
cxx=$(command -v clang++-14 || command -v clang++)
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build" --target orifeed1_fuzz mirfeed1_fuzz inetfeed_fuzz
declare -A sources=(
  [orifeed1_fuzz]="orifeed1/converter.cc common/export_lines.h"
  [mirfeed1_fuzz]="mirfeed1/converter.cc mirfeed1/bid_recovery.cc mirfeed1/configuration.cc common/export_lines.h"
  [inetfeed_fuzz]="inetfeed/converter.cc inetfeed/message_id.cc"
)
for target in orifeed1_fuzz mirfeed1_fuzz inetfeed_fuzz; do
  corpora=()
  for dir in "build/fuzz/corpus/$target" "build/fuzz/corpus/$target-long"; do
    [ -d "$dir" ] && corpora+=("$dir")
  done
  rm -f "$build/$target".prof*
  LLVM_PROFILE_FILE="$build/$target.profraw" "$build/$target" -runs=0 -max_len=36000 \
    "${corpora[@]}" > "$build/$target.log" 2>&1
  "$profdata" merge -sparse "$build/$target.profraw" -o "$build/$target.profdata"
  echo "== $target"
  # shellcheck disable=SC2086
  "$cov" report "$build/$target" -instr-profile="$build/$target.profdata" ${sources[$target]}
done
