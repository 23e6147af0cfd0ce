include(GoogleTest)
find_package(GTest REQUIRED)

# orvica_add_gtest(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <fixtures...>] [OWN_MAIN])
# One executable per test file group; every TEST becomes its own ctest entry,
# discovered when ctest runs so that building stays quick. FIXTURES names ctest
# fixtures (see orvica_add_test_setup) that every discovered test requires.
# Parameterised cases keep the names their name generator gives them.
# OWN_MAIN: SOURCES or LIBS bring a main() of their own (one that makes the
# application object or the X server first) and GoogleTest's is not linked.
function(orvica_add_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  target_compile_definitions(${name} PRIVATE
    ORVICA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVICA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(properties)
  if(ARG_FIXTURES)
    set(properties PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  orvica_discover_gtests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    NO_PRETTY_VALUES
    ${properties})
endfunction()

# orvica_discover_gtests(<target> <gtest_discover_tests options...>)
# Every TEST of <target> as a ctest entry, listed when ctest runs. Listing
# loads all the program's libraries, which on two loaded cores takes longer
# than the listing's default limit of 5 s, and a listing cut off ends the
# whole ctest run: the limit here only guards against a program that hangs.
function(orvica_discover_gtests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 ${ARGN})
endfunction()

# orvica_add_test_setup(<fixture> SOURCES <files...> [LIBS <targets...>])
# A program that makes expensive test inputs (clips, recordings) once per build
# tree, run by ctest as the set-up of <fixture> before any test that requires it.
function(orvica_add_test_setup fixture)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(program make_${fixture})
  add_executable(${program} ${ARG_SOURCES})
  target_link_libraries(${program} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${program} PRIVATE
    ORVICA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVICA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${fixture}.setup COMMAND ${program})
  set_tests_properties(${fixture}.setup PROPERTIES FIXTURES_SETUP ${fixture})
endfunction()

# orvica_share_test_setup(<fixture> [COMMAND <program> <args...>])
# Runs the set-up of a <fixture> made in another folder (make_<fixture>, or
# COMMAND) as a set-up of this folder too: ctest run in this folder's build
# directory knows only the tests defined under it, and would otherwise start
# its tests without their inputs. The set-up must replace its files whole
# (write beside, rename), as ctest may run two of these set-ups at once.
function(orvica_share_test_setup fixture)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  if(NOT ARG_COMMAND)
    set(ARG_COMMAND make_${fixture})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(test ${fixture}.setup_for_${folder})
  add_test(NAME ${test} COMMAND ${ARG_COMMAND})
  set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${fixture})
endfunction()
