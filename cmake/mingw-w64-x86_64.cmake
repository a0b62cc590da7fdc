# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the posix thread
# flavour (std::thread, std::mutex and std::condition_variable need it).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# Programs built with it run here under wine: the emulator below starts them
# for ctest and for gtest_discover_tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVROLIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVROLIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVROLIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVROLIN_MINGW_TRIPLE}-windres)

# Headers, libraries and CMake packages come from the Windows sysroot (and
# whatever prefixes the caller adds, such as a Qt built for Windows); build
# tools come from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TAVROLIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows (scripts/build-qt-mingw prints where it is) takes its moc,
# rcc and uic from the host's Qt of the same version.
set(TAVROLIN_WINDOWS_QT "" CACHE PATH "Qt built for Windows, to find Qt6 in")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVROLIN_WINDOWS_QT)
if(TAVROLIN_WINDOWS_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${TAVROLIN_WINDOWS_QT})
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt")
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
        OUTPUT_VARIABLE host_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(QT_HOST_PATH_CMAKE_DIR ${QT_HOST_PATH}/lib/${host_multiarch}/cmake CACHE PATH "The host's Qt CMake packages")
endif()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    # The wine prefix lives in the build folder, so that builds do not share
    # one and a fresh build starts from a fresh prefix.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
endif()
