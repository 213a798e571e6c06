#!/usr/bin/env bash
# The whole suite built for arm64, as a Raspberry Pi with a 64-bit system builds it, its unit
# tests run under qemu, and its Debian package built and checked by lintian: the byte scan, the
# line reader, the displays, the converters, inetfeed --fit with GMime, and mailfeed-check's
# reading on a machine without SSE2. The libraries come for arm64 through Debian's multiarch;
# GoogleTest is built for arm64 from the sources that libgtest-dev installs.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The libraries the build links, for arm64: one name a line (GMime brings GLib along).
arm64_dev_packages=(
  libgmime-3.0-dev
  libglib2.0-dev
  libstdc++6
  libgumbo-dev
  libicu-dev
  libuchardet-dev
)

bash scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user lintian dpkg-dev
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  [ "$(id -u)" = 0 ] || { echo "add the arm64 architecture as root: dpkg --add-architecture arm64" >&2; exit 1; }
  dpkg --add-architecture arm64
  apt-get update -qq
fi
missing=()
for package in "${arm64_dev_packages[@]}"; do
  dpkg -s "$package:arm64" >/dev/null 2>&1 || missing+=("$package:arm64")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "missing packages: ${missing[*]} (install them as root)" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; }
fi

root=$PWD
build=$root/build/arm64
toolchain=$root/cmake/aarch64-linux-gnu.cmake
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
# pkg-config reads the arm64 libraries' files, not the machine's own.
export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
mkdir -p "$build"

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
cmake --build "$build/tree" -j "$jobs" --target inetfeed mailfeed-check \
  common_tests orifeed1_tests mirfeed1_tests inetfeed_tests mailfeed_check_tests \
  inetfeed_fit_rules_tests inetfeed_fit_tests reference_tests mail_box_reference_tests plain_mail_tests
# Through ctest only the unit tests run: the tests named in lower case (golden., tty., faults.,
# command_line., mailfeed_check. ...) start the programs from scripts that watch them natively.
ctest --test-dir "$build/tree" -j "$jobs" --output-on-failure -E '^[a-z_]+\.|_NOT_BUILT$'
# inetfeed --fit whole on real files, with mailfeed-check's verdict on what it wrote: the test
# the native build runs, each program started through qemu.
for program in inetfeed/inetfeed mailfeed_check/mailfeed-check; do
  printf '#!/bin/sh\nexec qemu-aarch64 -L / %q "$@"\n' "$build/tree/$program" \
    > "$build/$(basename "$program")"
  chmod +x "$build/$(basename "$program")"
done
bash tests/fit/fit_command_test.sh "$build/inetfeed" "$build/mailfeed-check" \
  "$root/tests/fit/corpus.mbox" "$build/fit_work"
echo "inetfeed --fit on arm64: the whole-program test passed"

# The package for arm64, as the release build makes it, and lintian's verdict on it.
cmake --preset release -B "$build/release" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$build/release" -j "$jobs" >/dev/null
rm -rf "$build/packages"
(cd "$build/release" && DEB_HOST_ARCH=arm64 DEB_HOST_GNU_TYPE=aarch64-linux-gnu \
  cpack -G DEB -B "$build/packages" > "$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log"; echo "FAIL: cpack -G DEB for arm64"; exit 1; }
deb=$(ls "$build"/packages/*.deb)
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] ||
  { echo "FAIL: the package is for $(dpkg-deb -f "$deb" Architecture)"; exit 1; }
echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
lintian --fail-on error,warning "$deb"
echo "lintian: no error or warning"
