# Cross build for a 64-bit ARM Linux machine (a Raspberry Pi with a 64-bit system), run here
# under qemu: g++-aarch64-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
# The libraries installed for arm64 through Debian's multiarch (libgmime-3.0-dev:arm64) are in
# /usr/lib/aarch64-linux-gnu, their headers in /usr/include beside the machine's own; pkg-config
# is pointed at their .pc files by the caller (PKG_CONFIG_LIBDIR).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
list(APPEND CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run with the C library they were linked with: the multiarch one when it is
# installed (its loader in /lib), else the cross compiler's own. The two differ in version, and
# a program linked with one and run with the other hangs in fork().
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
endif()
