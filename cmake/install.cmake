# Installation and packaging: `cmake --install` lays out the program, its
# manual page and the example file area; `cpack -G DEB` wraps the same
# layout into a Debian package.
if(WIN32)
  # Windows has a package of its own (a ZIP); the rest is for Debian.
  include(${CMAKE_CURRENT_LIST_DIR}/package-win32.cmake)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS morval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/morval.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# OPTIONAL: a tree checked out without the examples still installs.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL)

set(MORVAL_MAINTAINER "Seed d42b1738 maintainers <maintainers@users.noreply.c-seed-d42b1738.example>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME morval)
set(CPACK_PACKAGE_VENDOR "morval maintainers")
set(CPACK_PACKAGE_CONTACT "${MORVAL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory totaler and file list header updater for BBS file areas")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "morval rewrites the ZKFILES.BBS file list of a bulletin-board file area:\n"
  "it can drop blank lines and the leading zero of dates, counts the files\n"
  "and adds up their sizes, and writes the totals into a configured line of\n"
  "the list's header. It is a rebuild of the MS-DOS utility of that name and\n"
  "reads the same MORVAL.CFG configuration file.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVAL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The architecture is left to CPack, which asks dpkg --print-architecture.
find_program(MORVAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MORVAL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
