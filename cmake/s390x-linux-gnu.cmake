# Cross-builds for 64-bit s390x Linux, a big-endian machine, with Debian's
# g++-s390x-linux-gnu, and runs what was built under qemu-s390x with the
# target's libraries from /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(TALMERO_TARGET_ROOT /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${TALMERO_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(TALMERO_DEB_ARCHITECTURE s390x)

find_program(TALMERO_QEMU qemu-s390x REQUIRED)
# Started through the target's own dynamic loader, which takes the
# target's libraries from its root: with -L, qemu would show that root in
# place of the host's "/" (a listing of "/" would hold bin, include and lib
# alone).
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALMERO_QEMU}
    ${TALMERO_TARGET_ROOT}/lib/ld64.so.1 --library-path ${TALMERO_TARGET_ROOT}/lib)

# zlib's static library of the target's Debian architecture.
set(TALMERO_ZLIB_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross_zlib.cmake)
