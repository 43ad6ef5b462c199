# Host build: the firmware compiled for the host, the virtual board, tools and tests.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# Single-precision + - * / must round as on the chip.
add_compile_options(-ffp-contract=off)

option(NANOQUAD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NANOQUAD_SANITIZE)
  # -O1 as the sanitizers' own documentation advises: the checks are all still
  # there, and the flights of the system tests run about three times faster
  # than unoptimised.
  # -g1: the line tables the sanitizers' reports name files and lines by, without
  # the full debug information of a build for the debugger (a quarter of the
  # compile time).
  add_compile_options(-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
option(NANOQUAD_FUZZ "Build the libFuzzer targets of tests/fuzz (needs clang)" OFF)

# The firmware for the host. Its `main` becomes `firmware_main`, which an engine calls.
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX ".*/chip/.*")
add_library(firmware_host STATIC ${FIRMWARE_SOURCES} ${PLATFORM_SOURCES})
target_include_directories(firmware_host PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform/gd32f1x0)
target_compile_definitions(firmware_host PUBLIC GD32_HOST)
target_compile_definitions(firmware_host PRIVATE main=firmware_main)
# The firmware is C++17 on the host as on the chip.
set_target_properties(firmware_host PROPERTIES CXX_STANDARD 17)

# The virtual board, its devices, the world and the engines.
file(GLOB VBOARD_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/sim/board/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/devices/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/pcb/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/world/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/flight/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/report/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/engines/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/engines/native/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/engines/emulated/*.cpp
  ${CMAKE_SOURCE_DIR}/sim/engines/emulated/gdb/*.cpp)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
add_library(vboard STATIC ${VBOARD_SOURCES})
target_include_directories(vboard PUBLIC ${CMAKE_SOURCE_DIR}/sim ${CMAKE_SOURCE_DIR}/platform/gd32f1x0)
target_link_libraries(vboard PUBLIC firmware_host Eigen3::Eigen PkgConfig::UNICORN)

if(EXISTS ${CMAKE_SOURCE_DIR}/sim/app/CMakeLists.txt)
  add_subdirectory(sim/app)
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
# Each test case runs in a process of its own, so every case starts from the
# firmware's power-up globals: CTest runs each case separately, and a binary
# run whole forks a child per case (tests/support/case_per_process_main.cpp).
#
# The test programs' own code (cases, fixtures, helpers; not the firmware and
# the board they drive, which stay as the build type makes them) is compiled
# with -Og, the level made for debugging: full debug information, and about a
# third of the compile time of -O2 for code that runs little. GoogleTest and
# the standard headers every case file includes are parsed once, into a
# precompiled header all three suites use.
set(TEST_CODE_OPTIONS -Og)
set(TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstdio> <cstring> <functional>
    <optional> <string> <vector>)
# Until CTest has measured the tests (a clean build), it starts them in the
# order of these costs: the system tests, which fly, before the quick unit
# and board tests, so that no core is left idle while another finishes one
# long flight at the end.
set(TEST_COST_unit 1)
set(TEST_COST_board 1)
set(TEST_COST_system 10)
foreach(suite unit board system)
  # Each suite's folders mirror the source tree; shared fixtures are in tests/support.
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${suite}/*.cpp)
  if(suite_sources)
    add_executable(${suite}_tests ${suite_sources} ${CMAKE_SOURCE_DIR}/tests/support/case_per_process_main.cpp)
    target_compile_options(${suite}_tests PRIVATE ${TEST_CODE_OPTIONS})
    if(NOT pch_suite)
      target_precompile_headers(${suite}_tests PRIVATE ${TEST_PRECOMPILED_HEADERS})
      set(pch_suite ${suite}_tests)
    else()
      target_precompile_headers(${suite}_tests REUSE_FROM ${pch_suite})
    endif()
    target_include_directories(${suite}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    # Tests that read files shipped with the project (scenarios) find them here.
    target_compile_definitions(${suite}_tests PRIVATE NANOQUAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${suite}_tests PRIVATE vboard GTest::gtest)
    gtest_discover_tests(${suite}_tests PROPERTIES LABELS ${suite} COST ${TEST_COST_${suite}} DISCOVERY_TIMEOUT 60)
  endif()
endforeach()

# No file of sim/ includes a higher layer than its own.
add_test(NAME Layers.NoIncludeReachesUpward COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-layers)
set_tests_properties(Layers.NoIncludeReachesUpward PROPERTIES LABELS unit COST ${TEST_COST_unit})

include(${CMAKE_SOURCE_DIR}/cmake/emulator_test_images.cmake)

if(NANOQUAD_FUZZ)
  include(${CMAKE_SOURCE_DIR}/cmake/fuzz.cmake)
endif()

# The system tests run the command-line tools and scripts as a user would.
if(TARGET system_tests AND TARGET fly)
  add_dependencies(system_tests fly faults benchmark sweep)
  target_compile_definitions(system_tests PRIVATE FLY_TOOL="$<TARGET_FILE:fly>" FAULTS_TOOL="$<TARGET_FILE:faults>"
                             BENCHMARK_TOOL="$<TARGET_FILE:benchmark>")
endif()
