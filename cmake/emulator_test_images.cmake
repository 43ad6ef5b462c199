# The chip images the host's tests run on the emulated engine: the firmware
# (firmware.elf) and the test images of cmake/emulator_images.cmake, built
# with the chip's toolchain in a build of their own inside this one
# (chip/). Test programs find them through CHIP_IMAGE_DIR.
include(ExternalProject)
set(CHIP_IMAGE_DIR ${CMAKE_BINARY_DIR}/chip)
ExternalProject_Add(chip_images
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CHIP_IMAGE_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${CHIP_IMAGE_DIR} --target firmware emulator_images
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

foreach(suite board system)
  if(TARGET ${suite}_tests)
    add_dependencies(${suite}_tests chip_images)
    target_compile_definitions(${suite}_tests PRIVATE CHIP_IMAGE_DIR="${CHIP_IMAGE_DIR}")
  endif()
endforeach()
