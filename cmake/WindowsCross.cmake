# SPDX-License-Identifier: MIT
# What a Windows build cross-compiled here needs beyond the toolchain file:
# programs that run without the compiler's DLLs beside them, and the test and
# option libraries built for Windows rather than taken from the host.

# The desktop program needs a Qt built for Windows (scripts/build-qt-mingw).
if(TAVROLIN_BUILD_GUI AND NOT TAVROLIN_WINDOWS_QT)
    message(STATUS "No Qt for Windows (TAVROLIN_WINDOWS_QT): the desktop program is left out")
    set(TAVROLIN_BUILD_GUI OFF)
endif()

# The programs stand in bin, under the readme and the licences: the folder
# the installer can put on PATH.
set(CMAKE_INSTALL_BINDIR bin)

# libstdc++, libgcc and winpthread linked in, so that a program file runs on its own.
add_link_options(-static)

# find_package() looks here first, so the packages below are found as if installed.
set(redirects ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR})

# CLI11 is header-only: its headers are copied out of the host's include folder
# (which must not be on the cross compiler's search path as a whole).
find_path(TAVROLIN_HOST_CLI11_INCLUDE CLI/CLI.hpp CMAKE_FIND_ROOT_PATH_BOTH
    DOC "The host's include folder that holds CLI11's CLI/ headers")
if(TAVROLIN_HOST_CLI11_INCLUDE)
    file(COPY ${TAVROLIN_HOST_CLI11_INCLUDE}/CLI DESTINATION ${PROJECT_BINARY_DIR}/cross-include)
    file(WRITE ${redirects}/cli11-config.cmake "
        if(NOT TARGET CLI11::CLI11)
            add_library(CLI11::CLI11 INTERFACE IMPORTED)
            set_target_properties(CLI11::CLI11 PROPERTIES
                INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/cross-include
                INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${PROJECT_BINARY_DIR}/cross-include)
        endif()
    ")
endif()

if(TAVROLIN_BUILD_TESTS)
    # GoogleTest (GTest::gtest, GTest::gtest_main) built from the sources
    # Debian ships for this purpose.
    set(TAVROLIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
    if(NOT EXISTS ${TAVROLIN_GOOGLETEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${TAVROLIN_GOOGLETEST_SOURCE} (Debian package googletest)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TAVROLIN_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
    file(WRITE ${redirects}/gtest-config.cmake "")

    # Test programs are listed when ctest starts, not after each link, so
    # that building needs no wine; the prefix is made now, since making it
    # takes longer than listing a program's tests may.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --init RESULT_VARIABLE wine_result)
        if(NOT wine_result EQUAL 0)
            message(WARNING "Could not make the wine prefix: ${wine_result}")
        endif()
    endif()
endif()
