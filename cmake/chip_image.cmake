# Chip build: the firmware linked into a flash image for the GD32F130.
#
# Produces firmware.elf, its link map firmware.map, and the flashable
# firmware.bin and firmware.hex; each link prints the flash and RAM it uses.

set(CHIP_DIR ${CMAKE_SOURCE_DIR}/platform/gd32f1x0/chip)
set(CHIP_LINKER_SCRIPT ${CHIP_DIR}/gd32f130.ld)
set(SIZE_REPORT ${CMAKE_SOURCE_DIR}/scripts/size-report)

# The register layer without its host side, plus the start-up code.
list(FILTER PLATFORM_SOURCES EXCLUDE REGEX ".*/host_port\\.cpp$")
file(GLOB CHIP_SOURCES CONFIGURE_DEPENDS ${CHIP_DIR}/*.cpp ${CHIP_DIR}/*.c)

# Link options every image built against our linker script takes.
set(CHIP_LINK_OPTIONS -T${CHIP_LINKER_SCRIPT})

# The modules whose code the main-loop pass spends its own time in are built
# for speed, the rest for size: the pass must leave time in its 1 ms period
# (the benchmark's worst pass in flight). Each of these pays on the resting
# bench (the benchmark's cycles): the control step, the estimator, the
# sensor scaling and its filter, the receiver's packet pass. The PIDs, the
# numeric helpers and the duty writes run no faster at -O2, and start-up,
# calibration, flash store and blink codes have no time to make up.
set(CHIP_SPEED_SOURCES control imu sixaxis filter rx_bayang_protocol drv_xn297)
list(TRANSFORM CHIP_SPEED_SOURCES REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/src/\\1.cpp")
set_property(SOURCE ${CHIP_SPEED_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -O2)

# The firmware's objects, compiled once for the flash image and for every test
# image that is the firmware with something added (cmake/emulator_images.cmake).
add_library(firmware_objects OBJECT ${FIRMWARE_SOURCES} ${PLATFORM_SOURCES} ${CHIP_SOURCES})
target_include_directories(firmware_objects PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/platform/gd32f1x0)

add_executable(firmware $<TARGET_OBJECTS:firmware_objects>)
set_target_properties(firmware PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${CHIP_LINKER_SCRIPT})
target_link_options(firmware PRIVATE ${CHIP_LINK_OPTIONS} -Wl,-Map=${CMAKE_BINARY_DIR}/firmware.map,--cref)
add_custom_command(TARGET firmware POST_BUILD
  COMMAND ${SIZE_REPORT} $<TARGET_FILE:firmware>
  VERBATIM)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/firmware.bin ${CMAKE_BINARY_DIR}/firmware.hex
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:firmware> ${CMAKE_BINARY_DIR}/firmware.bin
  COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:firmware> ${CMAKE_BINARY_DIR}/firmware.hex
  DEPENDS firmware
  COMMENT "Flash image firmware.bin and firmware.hex"
  VERBATIM)
add_custom_target(firmware_image ALL DEPENDS ${CMAKE_BINARY_DIR}/firmware.bin ${CMAKE_BINARY_DIR}/firmware.hex)

# Throwaway images for scripts/check-no-heap: the same link as the firmware's,
# once without the heap (must link) and once each through malloc and operator
# new (must fail on the linker script's heap guard). Never built by default.
foreach(probe clean malloc new)
  add_executable(heap_probe_${probe} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/chip/heap_probe.cpp)
  set_target_properties(heap_probe_${probe} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${CHIP_LINKER_SCRIPT})
  string(TOUPPER ${probe} probe_upper)
  target_compile_definitions(heap_probe_${probe} PRIVATE HEAP_PROBE_${probe_upper})
  target_link_options(heap_probe_${probe} PRIVATE ${CHIP_LINK_OPTIONS})
endforeach()

# Test images for the emulated engine.
include(${CMAKE_SOURCE_DIR}/cmake/emulator_images.cmake)
