# libFuzzer targets (tests/fuzz/*_fuzz.cpp), one executable per file, built
# with clang. The firmware and the part of the virtual board they drive are
# instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer;
# the executables link libFuzzer's driver. Any sanitizer report stops the
# run, so that libFuzzer keeps the input as a crash. `fuzz_targets` builds
# them all; scripts/fuzz runs them.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz build needs clang (cmake --preset fuzz), found ${CMAKE_CXX_COMPILER_ID}")
endif()

set(FUZZ_SANITIZERS address,undefined)
set(FUZZ_COMPILE_FLAGS -fsanitize=fuzzer-no-link,${FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)

# The targets drive the firmware through the board (pcb) and the native
# engine's port, and read scenarios (world): the layers of sim/ up to world
# and engines (scripts/check-layers). They never reach the emulated engine,
# the flights or the reports, which are left out of this build.
nanoquad_sim_sources(FUZZ_BOARD_SOURCES ${SIM_WORLD_LAYERS})
add_library(fuzz_board STATIC ${FUZZ_BOARD_SOURCES})
target_include_directories(fuzz_board PUBLIC ${CMAKE_SOURCE_DIR}/sim ${CMAKE_SOURCE_DIR}/platform/gd32f1x0)
target_link_libraries(fuzz_board PUBLIC firmware_host Eigen3::Eigen)

foreach(library firmware_host fuzz_board)
  target_compile_options(${library} PRIVATE ${FUZZ_COMPILE_FLAGS})
  # Whatever links an instrumented library needs the sanitizer runtimes.
  target_link_options(${library} INTERFACE -fsanitize=${FUZZ_SANITIZERS})
endforeach()

# Firmware functions a target watches, wrapped at link time (-Wl,--wrap):
# the sensor target sees each burst read of the I2C layer and its result.
set(sensor_bus_fuzz_WRAPS _Z12i2c_readdataiPii)

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
add_custom_target(fuzz_targets)
foreach(source ${FUZZ_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target} ${source})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,${FUZZ_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,${FUZZ_SANITIZERS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  target_link_libraries(${target} PRIVATE fuzz_board)
  foreach(symbol ${${target}_WRAPS})
    target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
  endforeach()
  add_dependencies(fuzz_targets ${target})
endforeach()
