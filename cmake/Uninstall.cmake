# SPDX-License-Identifier: MIT
# Removes what the last install wrote, as listed in its manifest, below
# DESTDIR when that is set as it was for the install:
#   [DESTDIR=...] cmake -DMANIFEST=install_manifest.txt -P Uninstall.cmake
# Folders are removed only where they are the project's own and left empty;
# shared ones (bin, share/applications, ...) stay.
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (install first)")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(installed IN LISTS files)
    set(file "$ENV{DESTDIR}${installed}")
    if(IS_SYMLINK "${file}" OR EXISTS "${file}")
        message(STATUS "Removing: ${file}")
        file(REMOVE "${file}")
        if(IS_SYMLINK "${file}" OR EXISTS "${file}")
            message(FATAL_ERROR "Cannot remove ${file}")
        endif()
        get_filename_component(folder "${file}" DIRECTORY)
        get_filename_component(name "${folder}" NAME)
        file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
        if(name MATCHES "^(tavrolin|hexsort|Tavrolin)$" AND NOT left)
            file(REMOVE_RECURSE "${folder}")
        endif()
    else()
        message(STATUS "Already gone: ${file}")
    endif()
endforeach()
