# talmero_headers(<target> <headers...>): publishes the headers to what
# links <target>, each under the path it is included by
# ("services/blocks/blocks.h"), through a folder of the build tree that is
# <target>'s alone and holds links to those headers and nothing else. With
# no include directory for the whole source tree, a file sees the headers
# of its own library and of what that library links, so one that includes
# a header of a floor above its own is not compiled. A host that cannot
# make links gets copies, made again at each configure.
function(talmero_headers target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header ${ARGN})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(folder ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${header} ${root}/${path} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# talmero_library(<name> DEPS <libs...> [SOURCES <files...>]
#                 [HEADERS <files...>]): one library of the .cpp files of the
# current folder (or the SOURCES given), tests, benchmarks and fuzz targets
# left out, that publishes the folder's headers (or the HEADERS given, for
# a folder of several libraries).
function(talmero_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;HEADERS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  endif()
  if(ARG_HEADERS)
    set(headers ${ARG_HEADERS})
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  talmero_headers(${name} ${headers})
endfunction()

# talmero_tests(<name> DEPS <libs...> [SOURCES <files...>]): the folder's
# *_test.cpp files (or the SOURCES given) as one GoogleTest executable,
# with the headers the tests share (tests/support/), whose tests carry its
# name as their label (ctest -L numbers_test).
function(talmero_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT TALMERO_TESTS)
    return()
  endif()
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} talmero_test_support
                        GTest::gtest GTest::gtest_main)
  talmero_discover_tests(${name}
                         PROPERTIES ENVIRONMENT "TALMERO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                    LABELS ${name})
endfunction()

# talmero_discover_tests(<target> <gtest_discover_tests arguments...>): lists
# the GoogleTest executable's tests as ctest tests once it is linked. A
# foreign executable is listed through cmake/list_tests.sh, which tries a
# failed listing again, with time for three tries.
function(talmero_discover_tests target)
  set(timeout 60)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 sh ${PROJECT_SOURCE_DIR}/cmake/list_tests.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(timeout 150)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${timeout} ${ARGN})
endfunction()

# talmero_runner(<var> <target>): the command that starts the built <target>
# from a script or a test: its file, or, when cross-building, a small script
# in the build tree that starts it under the emulator, so nothing runs a
# foreign binary directly.
function(talmero_runner var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(runner ${CMAKE_BINARY_DIR}/runners/${target})
  set(${var} ${runner} PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY talmero_runner_${target})
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY talmero_runner_${target} ON)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  file(GENERATE OUTPUT ${runner}
       CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# talmero_emulator_ready(): under wine, makes the build tree's wine prefix
# once, at configure time, so that the tests that the build and ctest start
# side by side never race to set it up.
function(talmero_emulator_ready)
  if(NOT TALMERO_WINEPREFIX OR EXISTS ${TALMERO_WINEPREFIX}/system.reg)
    return()
  endif()
  message(STATUS "Making the wine prefix ${TALMERO_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  get_filename_component(wine_dir ${TALMERO_WINE64} DIRECTORY)
  find_program(TALMERO_WINESERVER NAMES wineserver64 wineserver
               PATHS ${wine_dir} /usr/lib/wine)
  if(TALMERO_WINESERVER)
    execute_process(COMMAND env WINEPREFIX=${TALMERO_WINEPREFIX}
                            ${TALMERO_WINESERVER} --wait)
  endif()
  if(NOT status EQUAL 0 OR NOT EXISTS ${TALMERO_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wine could not make its prefix (${status})")
  endif()
endfunction()

# talmero_skipped_test(<name> <reason>): a test that this build cannot run,
# listed as skipped with its reason instead of being left out unseen.
function(talmero_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh
                                "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
