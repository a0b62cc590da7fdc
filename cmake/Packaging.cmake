# SPDX-License-Identifier: MIT
# The Debian packages, from one build (cpack -G DEB in the build folder):
#   hexsort   the command, its manual page and the CMake package; no Qt
#   tavrolin  the desktop program and what the desktop needs to offer it,
#             depending on the hexsort of the same version
# Every install rule names one of the two as its component; a build without
# the desktop program has only hexsort.
include(CMakePackageConfigHelpers)

# The CMake package for build scripts: find_package(Tavrolin).
set(config_dir ${CMAKE_INSTALL_DATADIR}/cmake/Tavrolin)
configure_package_config_file(cmake/TavrolinConfig.cmake.in ${PROJECT_BINARY_DIR}/cmake/TavrolinConfig.cmake
    INSTALL_DESTINATION ${config_dir}
    PATH_VARS CMAKE_INSTALL_BINDIR)
# Any architecture may use it: it names a program, not a library to link.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/TavrolinConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/cmake/TavrolinConfig.cmake ${PROJECT_BINARY_DIR}/cmake/TavrolinConfigVersion.cmake
    DESTINATION ${config_dir} COMPONENT hexsort)

# A stripped install (cmake --install --strip, and the packages) also drops
# the compiler's identification notes, as a distribution's packages do.
set(programs hexsort)
if(TAVROLIN_BUILD_GUI)
    list(APPEND programs tavrolin)
endif()
if(CMAKE_OBJCOPY)
    foreach(program IN LISTS programs)
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()
        " COMPONENT ${program})
    endforeach()
endif()

# Removes what the last install wrote, by its manifest.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
        -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
    VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavrolin developers")
set(CPACK_PACKAGE_CONTACT "${TAVROLIN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${programs})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian architecture of the programs: the machine's own (cpack asks
# dpkg), or, cross-compiled, the one of the compiler's GNU triplet.
if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        COMMAND_ERROR_IS_FATAL ANY)
    set(TAVROLIN_DEBIAN_ARCH ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
else()
    execute_process(COMMAND dpkg --print-architecture
        OUTPUT_VARIABLE TAVROLIN_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
# Each package's summary is the first line of its own description below; the
# project's description (the version record's) is no summary of either.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(CPACK_DEBIAN_HEXSORT_PACKAGE_NAME hexsort)
set(CPACK_DEBIAN_HEXSORT_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_HEXSORT_DESCRIPTION "put the records of an Intel HEX file in address order
Some compilers write their Intel HEX output out of address order. hexsort
turns such a file into one whose records run in ascending order of their
16-bit load address, with the end-of-file record last, for build scripts and
pipelines. The package also holds a CMake package, found as Tavrolin, that
sorts a target's Intel HEX output after each build.")

set(CPACK_DEBIAN_TAVROLIN_PACKAGE_NAME tavrolin)
set(CPACK_DEBIAN_TAVROLIN_PACKAGE_DEPENDS "hexsort (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TAVROLIN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_TAVROLIN_DESCRIPTION "desktop program to put an Intel HEX file in address order
Some compilers write their Intel HEX output out of address order. Tavrolin
turns such a file into one whose records run in ascending order of their
16-bit load address, with the end-of-file record last. This package holds the
desktop program: open a file, press Sort & Save, choose where the result
goes. The command for build scripts is in the package hexsort.")

# The source package is the tracked files of the last commit, in one folder
# named after the version.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME tavrolin-${PROJECT_VERSION})
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${PROJECT_BINARY_DIR}/source-package/tavrolin;/")

# Settings only known when cpack runs: the packages' file times.
tavrolin_date_epoch(${TAVROLIN_RELEASE_DATE} release_epoch)
configure_file(cmake/CPackProject.cmake.in ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
include(CPack)
