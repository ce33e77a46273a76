# CPack: `cpack -G DEB` in a build folder makes kestrow_<version>_<arch>.deb of what `cmake --install`
# installs, under /usr, the copyright file and the changelog of data/debian/ among it. Its Depends come
# from dpkg-shlibdeps over the programs (Qt 6, libpng, zlib and the C++ runtime); the MIME database,
# the desktop menu and the icon cache pick the files up through the file triggers of shared-mime-info,
# desktop-file-utils and the icon theme. tests/package-check.sh holds it to lintian.
set(CPACK_PACKAGE_NAME kestrow)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Kestrow developers <dev@kestrow.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and keep the icons of Windows programs")
# Lines of at most 80 columns, as the extended description of a Debian package is shown.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kestrow finds every icon inside Windows programs and libraries (PE and NE),"
  "icon files, icon libraries and bitmaps, shows them in a grid, drops duplicates"
  "and saves them as .ico, .bmp or .png files or into one collection file."
  "It comes with kwscan, the same scanner on the command line, and a thumbnailer"
  "that shows the icons of programs, icon files and collections in file managers.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kestrow.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The version of the first entry of data/debian/changelog, which lintian holds the package to.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
