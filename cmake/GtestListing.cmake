# orvalon_list_gtests(TARGET [PROPERTIES name value...] [SUITE_LOCKS Suite=lock...])
# Makes one CTest test of each test of a GoogleTest program. The build lists the program's tests under
# its emulator (Wine, in the tests' environment) once it is built; CTest lists only a program built
# since (e.g. by `ninja <target>`). A listing that fails or hangs is tried again, and one that keeps
# failing becomes a single failing test named after the program, showing why, while every other
# program's tests run; the next build lists it again. The files CTest reads are written whole and
# keep their content across configure runs, so CMake running beside CTest cannot disturb it.
set(ORVALON_LIST_GTESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ListGtests.cmake)
# Listings start Wine programs: a few at a time beside the compilers.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS orvalon_test_listing=4)
function(orvalon_list_gtests target)
  cmake_parse_arguments(L "" "" "PROPERTIES;SUITE_LOCKS" ${ARGN})
  set(_base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  get_property(_emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  file(CONFIGURE OUTPUT ${_base}_listing.cmake @ONLY CONTENT "set(TEST_NAME [==[${target}]==])
set(TEST_EMULATOR [==[${_emulator}]==])
set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TEST_PROPERTIES [==[${L_PROPERTIES}]==])
set(TEST_SUITE_LOCKS [==[${L_SUITE_LOCKS}]==])
set(TESTS_FILE [==[${_base}_tests.cmake]==])
set(TEST_CMAKE [==[${CMAKE_COMMAND}]==])
")
  add_custom_command(OUTPUT ${_base}_listed.stamp
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D SETTINGS=${_base}_listing.cmake
            -D STAMP=${_base}_listed.stamp -P ${ORVALON_LIST_GTESTS_SCRIPT}
    DEPENDS ${target} ${ORVALON_LIST_GTESTS_SCRIPT} ${_base}_listing.cmake
    JOB_POOL orvalon_test_listing VERBATIM)
  add_custom_target(${target}_listing ALL DEPENDS ${_base}_listed.stamp)
  file(GENERATE OUTPUT ${_base}_include.cmake CONTENT "set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
include([==[${_base}_listing.cmake]==])
if(NOT EXISTS \"\${TEST_EXECUTABLE}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
else()
  if(NOT EXISTS \"\${TESTS_FILE}\" OR NOT \"\${TESTS_FILE}\" IS_NEWER_THAN \"\${TEST_EXECUTABLE}\")
    include([==[${ORVALON_LIST_GTESTS_SCRIPT}]==])
  endif()
  include(\"\${TESTS_FILE}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_base}_include.cmake)
endfunction()
