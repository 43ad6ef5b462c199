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

# Debug information. The firmware (what a debugger on the native engine looks
# into: its variables, its frames) and the test programs' own code keep the
# build type's full information. The board and the tools keep line tables
# (-g1): backtraces, sanitizer reports and profiles still name each function,
# file and line, and they compile in two thirds of the time. Configure with
# -DNANOQUAD_FULL_DEBUG_INFO=ON to look at the board's own variables in a
# debugger.
option(NANOQUAD_FULL_DEBUG_INFO "Full debug information for the board and the tools as well" OFF)
set(BOARD_CODE_OPTIONS)
if(NOT NANOQUAD_FULL_DEBUG_INFO)
  set(BOARD_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()
# The tools' own code (reading the command line, printing; the flights run in
# the board) is compiled like the test programs' own, with -Og: CLI11, most
# of what each tool compiles, costs half the time it takes at -O2.
set(TOOL_CODE_OPTIONS -Og ${BOARD_CODE_OPTIONS})

# Unity builds: the virtual board, the tools and the test programs compile
# their sources in batches, one compiler run per batch of
# NANOQUAD_UNITY_BATCH files, so that the standard, Eigen, toml++, CLI11 and
# GoogleTest headers are parsed, and their templates compiled, once per batch
# instead of once per file. The files of a batch share one translation unit:
# names of internal linkage (anonymous namespaces, file-scope using-directives)
# must not clash between the files of a target. A file that opens a register
# map's namespace at file scope (`using namespace regs::...`, the board's
# peripheral models) is compiled on its own, since each map names its
# registers alike. The firmware is not batched: its modules keep their own
# globals, as on the chip. scripts/analyse reads a configuration without
# batches (preset `analysis`), whose compile database names every file.
option(NANOQUAD_UNITY_BUILD "Compile the board, the tools and the tests in batches of files" ON)
set(NANOQUAD_UNITY_BATCH 16 CACHE STRING "Files per batch of a unity build")
function(nanoquad_unity_build target)
  if(NOT NANOQUAD_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${NANOQUAD_UNITY_BATCH})
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    file(STRINGS ${source} register_map_directives REGEX "^using namespace (sim::)?regs(::|;)")
    if(register_map_directives)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The firmware for the host. Its `main` becomes `firmware_main`, which an engine calls.
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX ".*/chip/.*")
add_library(firmware_host STATIC ${FIRMWARE_SOURCES} ${PLATFORM_SOURCES})
target_include_directories(firmware_host PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform/gd32f1x0)
target_compile_definitions(firmware_host PUBLIC GD32_HOST)
target_compile_definitions(firmware_host PRIVATE main=firmware_main)
# The firmware is C++17 on the host as on the chip.
set_target_properties(firmware_host PROPERTIES CXX_STANDARD 17)

# The sources of the given folders of sim/, into `out`.
function(nanoquad_sim_sources out)
  set(patterns)
  foreach(folder ${ARGN})
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/sim/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
# The layers of sim/ up to the world and the native engine (scripts/check-layers):
# the board, its devices and the world, without the emulated engine, the flights
# and the reports. The fuzz build compiles these alone.
set(SIM_WORLD_LAYERS board devices pcb world engines engines/native)
# The virtual board, its devices, the world and the engines.
nanoquad_sim_sources(VBOARD_SOURCES ${SIM_WORLD_LAYERS} flight report engines/emulated engines/emulated/gdb)
# The live view's WebSocket server is a library of its own (live_view below),
# so that only the programs that serve a live flight link libwebsockets.
set(LIVE_VIEW_SOURCES ${CMAKE_SOURCE_DIR}/sim/report/live_view_server.cpp)
list(REMOVE_ITEM VBOARD_SOURCES ${LIVE_VIEW_SOURCES})
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
include(${CMAKE_SOURCE_DIR}/cmake/replay_page.cmake)
add_library(vboard STATIC ${VBOARD_SOURCES} ${REPLAY_PAGE_TEMPLATE_SOURCE})
target_include_directories(vboard PUBLIC ${CMAKE_SOURCE_DIR}/sim ${CMAKE_SOURCE_DIR}/platform/gd32f1x0)
target_link_libraries(vboard PUBLIC firmware_host Eigen3::Eigen PkgConfig::UNICORN PRIVATE nlohmann_json::nlohmann_json)
target_compile_options(vboard PRIVATE ${BOARD_CODE_OPTIONS})
# Under the sanitizers the board is compiled at -O2: the emulated engine's
# block hook and poll stepper run for every block the core runs, and at -O1
# they made most of the sanitized flights' time. The sanitized tests take
# 6-20 % less processor time and the sanitize build 7-15 % more, so a whole
# run from scratch is about even; running the tests again after a change
# is faster.
if(NANOQUAD_SANITIZE)
  target_compile_options(vboard PRIVATE -O2)
endif()
nanoquad_unity_build(vboard)
# The host programs allocate through tcmalloc (gperftools' minimal one):
# Debian's Unicorn allocates and frees two small blocks for every store the
# emulated core makes to RAM, and with glibc's allocator that made about a
# sixth of an emulated flight's host time. The sanitizers bring their own
# allocator, so those builds keep it.
if(NOT NANOQUAD_SANITIZE AND NOT NANOQUAD_FUZZ)
  find_library(TCMALLOC_MINIMAL NAMES tcmalloc_minimal libtcmalloc_minimal.so.4 REQUIRED)
  target_link_libraries(vboard PUBLIC ${TCMALLOC_MINIMAL})
endif()

# The live view's server: the page over HTTP and the flight's state over a
# WebSocket, on the loopback address.
pkg_check_modules(LIBWEBSOCKETS REQUIRED IMPORTED_TARGET libwebsockets)
add_library(live_view STATIC ${LIVE_VIEW_SOURCES})
target_include_directories(live_view PUBLIC ${CMAKE_SOURCE_DIR}/sim)
target_link_libraries(live_view PRIVATE PkgConfig::LIBWEBSOCKETS Threads::Threads)
target_compile_options(live_view PRIVATE ${BOARD_CODE_OPTIONS})

if(EXISTS ${CMAKE_SOURCE_DIR}/sim/app/CMakeLists.txt)
  add_subdirectory(sim/input)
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
# precompiled header all three suites use; a target of its own makes it, so
# that no suite waits for another to be built before it starts compiling.
set(TEST_CODE_OPTIONS -Og)
set(TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstdio> <cstring> <functional>
    <optional> <string> <vector>)
add_library(test_headers OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_headers.cpp)
target_compile_options(test_headers PRIVATE ${TEST_CODE_OPTIONS})
target_link_libraries(test_headers PRIVATE vboard GTest::gtest)
# The suites link the live pilot's devices too; the header's flags must be theirs.
if(TARGET live_input)
  target_link_libraries(test_headers PRIVATE live_input)
endif()
target_precompile_headers(test_headers PRIVATE ${TEST_PRECOMPILED_HEADERS})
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
    nanoquad_unity_build(${suite}_tests)
    if(NANOQUAD_UNITY_BUILD)
      # GCC warns of a class whose base has internal linkage when the class is
      # defined in an included file, as it would be in a header that several
      # files include. A batch includes each case file exactly once, and a
      # fixture in an anonymous namespace with its TEST_F cases after it is
      # GoogleTest's usual form.
      target_compile_options(${suite}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    target_precompile_headers(${suite}_tests REUSE_FROM test_headers)
    target_include_directories(${suite}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    # Tests that read files shipped with the project (scenarios) find them here.
    target_compile_definitions(${suite}_tests PRIVATE NANOQUAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(${suite}_tests PRIVATE vboard GTest::gtest nlohmann_json::nlohmann_json)
    if(suite STREQUAL unit)
      target_link_libraries(${suite}_tests PRIVATE live_view PkgConfig::LIBWEBSOCKETS)
    endif()
    # The live pilot's input devices (sim/input), for the tests of fly --live.
    if(TARGET live_input)
      target_link_libraries(${suite}_tests PRIVATE live_input)
    endif()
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
  # The live view's check in a browser (tests/system/report/live_view_test.mjs).
  target_compile_definitions(system_tests PRIVATE NODE_EXECUTABLE="${NODE_EXECUTABLE}"
                             LIVE_VIEW_BROWSER_CHECK="${CMAKE_SOURCE_DIR}/tests/system/report/live_view_test.mjs"
                             LIVE_VIEW_SCREENSHOT="${CMAKE_BINARY_DIR}/replay_page/live-view.png")
endif()
