# SPDX-License-Identifier: MIT
# Cross-compiling for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu;
# the libraries come from Debian's arm64 packages, installed beside the host's
# through multiarch (dpkg --add-architecture arm64).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# Programs built with it run here under qemu's user-mode emulator, which
# starts them for ctest and for gtest_discover_tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TAVROLIN_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TAVROLIN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVROLIN_CROSS_TRIPLE}-g++)
# CMake looks in lib/aarch64-linux-gnu of each prefix, as the compiler does:
# the arm64 packages' libraries and CMake packages, never the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVROLIN_CROSS_TRIPLE})

# pkg-config reads the arm64 packages' .pc files alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TAVROLIN_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    # qemu-user-static or qemu-user; the programs are linked statically
    # (cmake/LinuxCross.cmake), so it needs no root folder of arm64 libraries.
    find_program(TAVROLIN_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVROLIN_QEMU})
endif()
