#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (Debian or Raspberry Pi OS).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
command -v strace >/dev/null || need+=(strace)  # the fault tests watch the syncs with it
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
# GMime reads Internet mail for inetfeed --fit, gumbo its HTML, ICU writes other scripts in Latin
# letters, uchardet finds the charset of raw 8-bit text.
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/gmime-3.0/gmime/gmime.h ] || need+=(libgmime-3.0-dev)
[ -f /usr/include/gumbo.h ] || need+=(libgumbo-dev)
[ -f /usr/include/unicode/translit.h ] || need+=(libicu-dev)
[ -f /usr/include/uchardet/uchardet.h ] || need+=(libuchardet-dev)
for extra in "$@"; do
  dpkg -s "$extra" >/dev/null 2>&1 || need+=("$extra")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${need[@]}"
