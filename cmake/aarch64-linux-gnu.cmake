# Cross-builds for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, and
# runs what was built (the tests, and the program inside the script tests)
# under qemu-user with the target's libraries from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Linked statically: a dynamically linked program that starts a thread
# hangs in the C library's thread start under qemu-aarch64 7.2 on some
# hosts (three lines with a std::thread do), and the tests start threads.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(TALMERO_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TALMERO_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TALMERO_QEMU qemu-aarch64 REQUIRED)
# Without -L: qemu would then show the target's root in place of the
# host's "/" (a listing of "/" would hold bin, include and lib alone), and
# a program linked statically needs none of its files.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALMERO_QEMU})

# zlib's static library of the target's Debian architecture.
set(TALMERO_ZLIB_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross_zlib.cmake)
