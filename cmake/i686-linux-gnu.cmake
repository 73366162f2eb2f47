# Cross-builds for 32-bit x86 Linux with Debian's g++-i686-linux-gnu, and
# runs what was built under qemu-i386. The build is for a processor with
# SSE2 (most 32-bit x86 ones made since about 2003): doubles are computed
# in the SSE2 unit, as on x86-64, not with the x87 unit's wider registers,
# so every double in the program rounds as it does on the other targets.
# Linked statically: a dynamically linked 32-bit x86 program that starts a
# thread hangs in the C library's thread start under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(TALMERO_TARGET_ROOT /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TALMERO_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TALMERO_DEB_ARCHITECTURE i386)

find_program(TALMERO_QEMU qemu-i386 REQUIRED)
# Without -L: qemu would then show the target's root in place of the
# host's "/" (a listing of "/" would hold bin, include and lib alone), and
# a program linked statically needs none of its files.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALMERO_QEMU})

# zlib's static library of the target's Debian architecture.
set(TALMERO_ZLIB_TRIPLET i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross_zlib.cmake)
