# The Debian package: cpack -G DEB in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavrolin developers")
set(CPACK_PACKAGE_CONTACT "Tavrolin developers <developers@tavrolin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put the records of an Intel HEX file in address order")
set(CPACK_PACKAGE_DESCRIPTION
"Some compilers write their Intel HEX output out of address order. Tavrolin
turns such a file into one whose records run in ascending order of their
16-bit load address, with the end-of-file record last. The package holds the
desktop program, tavrolin, and the command hexsort for build scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
