# Cross-builds for 32-bit ARM Linux (Debian's armhf: ARMv7 with a hardware
# floating-point unit) with Debian's g++-arm-linux-gnueabihf, and runs what
# was built (the tests, and the program inside the script tests) under
# qemu-user with the target's libraries from /usr/arm-linux-gnueabihf. The
# NEON block pass is built beside the portable one and chosen at run time,
# as an armhf processor need not have NEON.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

set(TALMERO_TARGET_ROOT /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH ${TALMERO_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Debian package is for armhf, whatever the building machine is.
set(TALMERO_DEB_ARCHITECTURE armhf)

find_program(TALMERO_QEMU qemu-arm REQUIRED)
# Started through the target's own dynamic loader, which takes the
# target's libraries from its root: with -L, qemu would show that root in
# place of the host's "/" (a listing of "/" would hold bin, include and lib
# alone).
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALMERO_QEMU}
    ${TALMERO_TARGET_ROOT}/lib/ld-linux-armhf.so.3 --library-path ${TALMERO_TARGET_ROOT}/lib)

# zlib's static library of the target's Debian architecture.
set(TALMERO_ZLIB_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross_zlib.cmake)
