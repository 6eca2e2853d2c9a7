# GoogleTest, cross-built from Debian's sources (package googletest), and the
# helper that turns a test program into CTest tests run under Wine.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(ORVALON_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
include(GtestListing)
# The listing itself, on a small native project of the test's own.
add_test(NAME gtest_listing COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/gtest_listing_test.sh)

# orvalon_add_gtest(TARGET SOURCES files... [LIBS libs...] [LOCK name] [FIXTURES name] [SUITE_LOCKS Suite=lock...])
# Test names are Suite.Case, listed when the program is built (see GtestListing.cmake).
# LOCK names a shared resource (e.g. "player" for tests that start the player and use its registry
# key): CTest never runs two tests holding the same lock at once. FIXTURES names a CTest fixture the tests
# need (a server that set-up and clean-up tests start and stop around them). SUITE_LOCKS gives the tests of
# one suite a further lock of their own.
function(orvalon_add_gtest target)
  cmake_parse_arguments(T "" "LOCK;FIXTURES" "SOURCES;LIBS;SUITE_LOCKS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVALON_TEST_DIR})
  set(_props TIMEOUT 300)
  if(T_LOCK)
    list(APPEND _props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_FIXTURES)
    list(APPEND _props FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  orvalon_list_gtests(${target} PROPERTIES ${_props} SUITE_LOCKS ${T_SUITE_LOCKS})
endfunction()

# A path as a Windows program under Wine sees it (Wine maps Z: to /).
function(orvalon_wine_path out path)
  string(REPLACE "/" "\\\\" _p "${path}")
  set(${out} "Z:${_p}" PARENT_SCOPE)
endfunction()
