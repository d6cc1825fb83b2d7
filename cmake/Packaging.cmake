# A Debian package of everything installed: the program, the command-line tools, the
# thumbnailer, the help file and the desktop files. "cpack -G DEB" in the build folder
# makes kestrelview_VERSION_ARCH.deb. The libraries the programs link are found by
# dpkg-shlibdeps; what they load at run time is named here: Qt's SQLite driver (the
# knowledge database) and its platform plugins (the window). The system's triggers
# rebuild the MIME, menu and icon caches after the files are in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrelview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrelview")
set(CPACK_PACKAGE_CONTACT "Kestrelview developers <kestrelview@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "explorer of ZX Spectrum tapes, snapshots, disk images and screens")
# One string (a list would be joined with ";"), lines below 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kestrelview browses folders and compressed archives of ZX Spectrum files\n"
    "as folders, and shows each tape image, snapshot, disk image, screen and\n"
    "BASIC file with its type, size, CRC32 and a thumbnail of its screen. It\n"
    "identifies known games by size and CRC32 against a knowledge database,\n"
    "renames files by rules, exports lists and hands files to emulators.\n"
    "\n"
    "It comes with a command-line tool for every feature and a thumbnailer for\n"
    "the desktop's file managers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")
include(CPack)
