# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# Libraries come from Debian's multiarch packages (libgtest-dev:arm64 and
# the like) under /usr/lib/aarch64-linux-gnu. Programs built here run
# through qemu-aarch64 with the multiarch loader and C library found under
# "/" (/lib/ld-linux-aarch64.so.1); the cross toolchain's own tree
# /usr/aarch64-linux-gnu is no run-time prefix: its loader with the
# multiarch C library hangs threaded programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(VEK_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_QEMU_AARCH64} -L /)

# No find root: libraries and package configurations are found in the
# multiarch lib/aarch64-linux-gnu folders, since the compiler's library
# architecture (CMAKE_LIBRARY_ARCHITECTURE) is aarch64-linux-gnu.
