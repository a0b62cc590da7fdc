# SPDX-License-Identifier: MIT
# What a Linux build for another processor (cmake/aarch64-linux-gnu.cmake)
# needs beyond the toolchain file: programs that the emulator starts without
# a root folder of the other processor's shared libraries.

# Every program a static PIE, as hexsort is already: qemu's user-mode
# emulator then needs no loader and no libraries of the other processor.
# Not -static as well, nor CMake's own -pie, which the hardening asks for
# through POSITION_INDEPENDENT_CODE: given -static too, the linker writes a
# program that crashes at its start, and given -pie after it, a dynamic one.
unset(CMAKE_POSITION_INDEPENDENT_CODE)
add_compile_options(-fPIE)
add_link_options(-static-pie)

# No Qt for the other processor: the window is left out.
if(TAVROLIN_BUILD_GUI)
    message(STATUS "Cross-compiling for Linux on ${CMAKE_SYSTEM_PROCESSOR}: the desktop program is left out")
    set(TAVROLIN_BUILD_GUI OFF)
endif()
