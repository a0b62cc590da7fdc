# SPDX-License-Identifier: MIT
# The Windows download, from one build (cpack in the build folder): a zip
# holding the programs, the licences and a short readme, and, where Debian's
# nsis is installed, an installer with a Start-menu entry and "Open with" for
# .hex and .ihx files that uninstalls cleanly. The programs are linked
# statically (Qt too, under the LGPL: the readme says where the sources are
# and how to link the program with another Qt).
set(readme ${PROJECT_BINARY_DIR}/packaging/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in ${readme} @ONLY NEWLINE_STYLE CRLF)
install(FILES ${readme} DESTINATION . COMPONENT hexsort)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt DESTINATION . COMPONENT hexsort)
set(programs hexsort)
if(TAVROLIN_BUILD_GUI)
    list(APPEND programs tavrolin)
    # Qt's licence, as Debian keeps it.
    foreach(licence LGPL-3 GPL-3)
        configure_file(/usr/share/common-licenses/${licence} ${PROJECT_BINARY_DIR}/packaging/Qt-${licence}.txt COPYONLY)
        install(FILES ${PROJECT_BINARY_DIR}/packaging/Qt-${licence}.txt DESTINATION . COMPONENT tavrolin)
    endforeach()
endif()

set(CPACK_GENERATOR ZIP)
find_program(TAVROLIN_MAKENSIS makensis DOC "NSIS, for the Windows installer")
if(TAVROLIN_MAKENSIS AND TAVROLIN_BUILD_GUI)
    list(APPEND CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_EXECUTABLE ${TAVROLIN_MAKENSIS})
endif()
set(CPACK_PACKAGE_NAME Tavrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavrolin developers")
set(CPACK_PACKAGE_FILE_NAME tavrolin-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tavrolin)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${programs})
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(CPACK_NSIS_PACKAGE_NAME Tavrolin)
set(CPACK_NSIS_DISPLAY_NAME Tavrolin)
set(CPACK_NSIS_INSTALLED_ICON_NAME tavrolin.exe)
set(CPACK_NSIS_MENU_LINKS tavrolin.exe Tavrolin)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# "Open with" for the compilers' output: the program's own ProgID, offered
# for .hex and .ihx without taking either over; removed again on uninstall.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
    WriteRegStr HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile' '' 'Intel HEX file'
    WriteRegStr HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\tavrolin.exe\\\" \\\"%1\\\"'
    WriteRegStr HKLM 'Software\\\\Classes\\\\.hex\\\\OpenWithProgids' 'Tavrolin.HexFile' ''
    WriteRegStr HKLM 'Software\\\\Classes\\\\.ihx\\\\OpenWithProgids' 'Tavrolin.HexFile' ''
")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
    DeleteRegValue HKLM 'Software\\\\Classes\\\\.hex\\\\OpenWithProgids' 'Tavrolin.HexFile'
    DeleteRegValue HKLM 'Software\\\\Classes\\\\.ihx\\\\OpenWithProgids' 'Tavrolin.HexFile'
    DeleteRegKey HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile'
")
include(CPack)
