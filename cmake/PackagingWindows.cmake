# SPDX-License-Identifier: MIT
# The Windows download, from one build (cpack in the build folder): a zip
# holding the programs, the licences and a short readme, and, where Debian's
# nsis is installed, an installer with a Start-menu entry, "Open with" for
# .hex, .ihx and .ihex files with the program's icon, and a choice to put
# the folder of hexsort.exe on PATH (not done unless asked), that uninstalls
# cleanly, leaving no file and no registry key of its own. The programs are linked
# statically (Qt too, under the LGPL: the readme says where the sources are
# and how to link the program with another Qt).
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
    # The notices of the libraries Qt carries into the program (FreeType,
    # HarfBuzz, libpng, libjpeg, PCRE2, zlib and the rest), as the Qt build
    # collected them from its sources; and those sources, Debian's qt6-base
    # source package, beside the zip in the build folder.
    if(NOT EXISTS ${TAVROLIN_WINDOWS_QT}/notices/NOTICES.txt OR NOT EXISTS ${TAVROLIN_WINDOWS_QT}/source-package)
        message(FATAL_ERROR "${TAVROLIN_WINDOWS_QT} holds no notices or source package: "
                            "a Qt from an older scripts/build-qt-mingw; run it again")
    endif()
    install(DIRECTORY ${TAVROLIN_WINDOWS_QT}/notices/ DESTINATION notices COMPONENT tavrolin)
    file(GLOB qt_source_package ${TAVROLIN_WINDOWS_QT}/source-package/*)
    file(COPY ${qt_source_package} DESTINATION ${PROJECT_BINARY_DIR}/qt6-base-source)
    set(TAVROLIN_QT_SOURCE_FILES "")
    foreach(file ${qt_source_package})
        get_filename_component(name ${file} NAME)
        string(APPEND TAVROLIN_QT_SOURCE_FILES "  ${name}\r\n") # configure_file leaves the CR LF of values to them
    endforeach()
endif()
set(readme ${PROJECT_BINARY_DIR}/packaging/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in ${readme} @ONLY NEWLINE_STYLE CRLF)
install(FILES ${readme} DESTINATION . COMPONENT hexsort)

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
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\tavrolin.exe)
set(CPACK_NSIS_MENU_LINKS bin/tavrolin.exe Tavrolin)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH ON)
# "Open with" for the compilers' output: the program's own ProgID, with the
# program's icon, offered for .hex, .ihx and .ihex without taking any of
# them over. Uninstalling removes the ProgID and its value under each
# extension, then each key left empty (one another program also uses keeps
# its values), and the vendor's key that cpack's installer leaves behind.
set(extensions .hex .ihx .ihex)
set(install_commands "
    WriteRegStr HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile' '' 'Intel HEX file'
    WriteRegStr HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile\\\\DefaultIcon' '' '\\\"$INSTDIR\\\\bin\\\\tavrolin.exe\\\",0'
    WriteRegStr HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\bin\\\\tavrolin.exe\\\" \\\"%1\\\"'")
set(uninstall_commands "
    DeleteRegKey HKLM 'Software\\\\Classes\\\\Tavrolin.HexFile'")
foreach(extension ${extensions})
    string(APPEND install_commands "
    WriteRegStr HKLM 'Software\\\\Classes\\\\${extension}\\\\OpenWithProgids' 'Tavrolin.HexFile' ''")
    string(APPEND uninstall_commands "
    DeleteRegValue HKLM 'Software\\\\Classes\\\\${extension}\\\\OpenWithProgids' 'Tavrolin.HexFile'
    DeleteRegKey /ifempty HKLM 'Software\\\\Classes\\\\${extension}\\\\OpenWithProgids'
    DeleteRegKey /ifempty HKLM 'Software\\\\Classes\\\\${extension}'")
endforeach()
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${install_commands}
")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${uninstall_commands}
")
# The last step of the uninstaller open to a package that comes after it
# has removed its own key under the vendor's; the vendor's key goes too,
# when nothing else is left in it.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
    DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'
")
include(CPack)
