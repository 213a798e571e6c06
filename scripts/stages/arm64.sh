#!/usr/bin/env bash
# The unit tests built for arm64, as a Raspberry Pi with a 64-bit system builds them, and run
# under qemu: the byte scan, the line reader, the displays, the converters and mailfeed-check's
# reading on a machine without SSE2. GoogleTest is built for arm64 from the sources that
# libgtest-dev installs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user libgumbo-dev:arm64 libicu-dev:arm64 \
  libuchardet-dev:arm64
root=$PWD
build=$root/build/arm64
toolchain=$root/cmake/aarch64-linux-gnu.cmake
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

if [ ! -f "$build/gtest/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$build/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$build/gtest" > "$build.gtest.log" 2>&1 ||
    { cat "$build.gtest.log"; exit 1; }
  cmake --build "$build/gtest-build" -j "$jobs" --target install >> "$build.gtest.log" 2>&1 ||
    { cat "$build.gtest.log"; exit 1; }
fi

cmake -S . -B "$build/tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_FIND_ROOT_PATH="$build/gtest" -DCMAKE_BUILD_TYPE=Debug -DDRIVE_C_DIR=drive_c
cmake --build "$build/tree" -j "$jobs" \
  --target common_tests orifeed1_tests mirfeed1_tests inetfeed_tests mailfeed_check_tests
# Only the unit tests run: the tests named in lower case (golden., tty., faults., command_line.,
# mailfeed_check. ...) start the programs from scripts, which cannot start an arm64 program here.
ctest --test-dir "$build/tree" -j "$jobs" --output-on-failure -E '^[a-z_]+\.|_NOT_BUILT$'
