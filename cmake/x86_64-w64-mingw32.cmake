# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and std::mutex need), linked statically so that
# talmero.exe and the tests run without the compiler's DLLs, and runs what
# was built (the tests, and the program inside the script tests) under
# wine64 with wine's own messages off and a wine prefix of the build tree's
# own, made on the first start.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(TALMERO_TARGET_ROOT /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH ${TALMERO_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian keeps wine64 out of the search path; a foreign binary is always
# started through it by name, never through binfmt.
find_program(TALMERO_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine
             REQUIRED)
set(TALMERO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH
    "The wine prefix the tests run in, made on the first start")
# Wine shows the program the Unix file names read in the locale's character
# set: UTF-8 always, whatever the caller's locale.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${TALMERO_WINEPREFIX} LC_ALL=C.UTF-8
    ${TALMERO_WINE64})
