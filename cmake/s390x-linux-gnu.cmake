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

# zlib's static library of the target: from the target's own package, which
# multiarch puts beside the machine's own, or as tools/cross_zlib.sh
# unpacks it. Its headers are the same for every architecture; they lie in
# /usr/include, which must not be searched ahead of the target's own
# headers, and are copied into a directory of their own.
foreach(zlib_dir /usr/lib/s390x-linux-gnu /usr/local/lib/s390x-linux-gnu)
  if(EXISTS ${zlib_dir}/libz.a)
    set(TALMERO_ZLIB_LIBRARY ${zlib_dir}/libz.a)
    break()
  endif()
endforeach()
set(TALMERO_ZLIB_HEADERS /usr/include/zlib.h /usr/include/zconf.h)
