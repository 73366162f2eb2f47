# What `cmake --install` puts in place, and the package made of it. For
# Windows, the zip (`cpack -G ZIP` in the build directory): talmero.exe
# and, as text with CR LF line ends, the manual page, the operator's README
# and the copyright, none of them called TALMERO.txt, which the report would
# overwrite in a hub. Elsewhere the Debian package (`cpack -G DEB`): the
# program, its manual page, compressed as manual pages are kept, and the
# copyright and change log in the documentation directory.
if(WIN32)
  find_program(TALMERO_GROFF groff REQUIRED)
  set(windows_documents ${CMAKE_CURRENT_BINARY_DIR}/MANUAL.TXT
                        ${CMAKE_CURRENT_BINARY_DIR}/README.TXT
                        ${CMAKE_CURRENT_BINARY_DIR}/COPYRIGHT.TXT)
  add_custom_command(
    OUTPUT ${windows_documents}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${TALMERO_GROFF}
            -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/WindowsDocuments.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/talmero.1
            ${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT
            ${PROJECT_SOURCE_DIR}/packaging/copyright
            ${PROJECT_SOURCE_DIR}/cmake/WindowsDocuments.cmake
    VERBATIM)
  add_custom_target(talmero_documents ALL DEPENDS ${windows_documents})
  install(TARGETS talmero RUNTIME DESTINATION .)
  install(FILES ${windows_documents} DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME talmero)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME talmero-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

set(TALMERO_PACKAGE_MAINTAINER "TALMERO maintainers <maintainers@talmero.invalid>"
    CACHE STRING "The maintainer named in the Debian package and its change log")

# Compressed without a name or time stamp, so that the same page always
# gives the same bytes.
set(manual_page ${CMAKE_CURRENT_BINARY_DIR}/talmero.1.gz)
add_custom_command(
  OUTPUT ${manual_page}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/talmero.1
          ${CMAKE_CURRENT_BINARY_DIR}/talmero.1
  COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/talmero.1
  DEPENDS ${PROJECT_SOURCE_DIR}/talmero.1
  VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(change_log ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${change_log}
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(talmero_documents ALL DEPENDS ${manual_page} ${change_log})

install(TARGETS talmero RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${change_log}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talmero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TALMERO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "transfer statistics of a message hub, from its logs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TALMERO reads the configuration file TALMERO.cfg of a hub in a
store-and-forward message network, scans the transfer logs it names and
prints a one-page report of per-node statistics to the console and to
TALMERO.txt: completed and failed transfers, amounts out and in, and each
node's share of the total.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALMERO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The run-time dependencies are the shared libraries the program links, as
# dpkg-shlibdeps finds them. A cross-build's package is for the target's
# architecture, which its toolchain file names; dpkg-shlibdeps cannot read
# a foreign program's libraries, so its dependencies are the same three
# libraries at the versions of the symbols the program takes from them
# (GLIBC_2.34, GCC_3.5, GLIBCXX_3.4.30 of g++ 12), which the armhf
# package's check holds the program to.
if(CMAKE_CROSSCOMPILING AND TALMERO_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TALMERO_DEB_ARCHITECTURE})
  set(TALMERO_DEB_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.5), libstdc++6 (>= 12)"
      CACHE STRING "The Debian package's dependencies, for a cross-build")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${TALMERO_DEB_DEPENDS})
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
