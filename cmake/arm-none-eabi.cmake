# Cross toolchain for the GD32F130: Debian's arm-none-eabi GCC with newlib-nano.
#
# Cortex-M3 in Thumb mode with software floating point, built for size (the
# main loop's hot modules for speed: cmake/chip_image.cmake). The
# firmware brings its own start-up code and linker script (cmake/chip_image.cmake),
# so no C library start-up files are linked. C++ without exceptions, RTTI or
# thread-safe statics: there is one thread and no unwinder.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "objcopy of the cross toolchain")

# The compiler checks cannot link a program without our start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Headers and libraries come from the cross toolchain only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(chip_cpu_flags "-mcpu=cortex-m3 -mthumb -mfloat-abi=soft")
set(chip_code_flags "-ffunction-sections -fdata-sections -fno-unwind-tables -fno-asynchronous-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${chip_cpu_flags} ${chip_code_flags}")
set(CMAKE_CXX_FLAGS_INIT "${chip_cpu_flags} ${chip_code_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "${chip_cpu_flags}")

# Every build type is built for size; they differ only in assertions (the
# hot modules' -O2 of cmake/chip_image.cmake comes after these). Debug
# information does not reach the flash image, so it is always there. Set in
# the cache so that CMake's own defaults (-O3 for Release) do not follow.
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_FLAGS_DEBUG "-Os -g" CACHE STRING "${lang} flags of Debug builds")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-Os -g -DNDEBUG" CACHE STRING "${lang} flags of RelWithDebInfo builds")
  set(CMAKE_${lang}_FLAGS_RELEASE "-Os -g -DNDEBUG" CACHE STRING "${lang} flags of Release builds")
  set(CMAKE_${lang}_FLAGS_MINSIZEREL "-Os -g -DNDEBUG" CACHE STRING "${lang} flags of MinSizeRel builds")
endforeach()

# newlib-nano, no C library start-up files, unused sections dropped, and a
# linker warning fails the build like a compiler warning does. (The link line
# also carries the compile flags, so the CPU flags are there already.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "--specs=nano.specs -nostartfiles -Wl,--gc-sections -Wl,--fatal-warnings")

# The firmware is C++17 on the chip.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
