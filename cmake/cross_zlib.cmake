# zlib for a cross build, included by its toolchain file after it sets
# TALMERO_ZLIB_TRIPLET: the static library from the target's own Debian
# package, which multiarch puts beside the machine's own, or as
# tools/cross_zlib.sh unpacks it. Its headers are the same for every
# architecture; they lie in /usr/include, which must not be searched ahead
# of the target's own headers, and services/files copies them into a
# directory of their own.
foreach(zlib_dir /usr/lib/${TALMERO_ZLIB_TRIPLET}
        /usr/local/lib/${TALMERO_ZLIB_TRIPLET})
  if(EXISTS ${zlib_dir}/libz.a)
    set(TALMERO_ZLIB_LIBRARY ${zlib_dir}/libz.a)
    break()
  endif()
endforeach()
set(TALMERO_ZLIB_HEADERS /usr/include/zlib.h /usr/include/zconf.h)
