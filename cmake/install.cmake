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
# The manual page goes in compressed the Debian way (gzip -9n: the best
# compression, no time stamp), where gzip is there.
find_program(MORVAL_GZIP gzip)
if(MORVAL_GZIP)
  set(morval_manpage_gz ${CMAKE_BINARY_DIR}/morval.1.gz)
  add_custom_command(OUTPUT ${morval_manpage_gz}
    COMMAND ${MORVAL_GZIP} -9nc ${CMAKE_SOURCE_DIR}/doc/morval.1 > ${morval_manpage_gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/morval.1
    COMMENT "Compressing the manual page")
  add_custom_target(morval_manpage ALL DEPENDS ${morval_manpage_gz})
  install(FILES ${morval_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES doc/morval.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# OPTIONAL: a tree checked out without the examples still installs. The
# git settings of the directory are no part of the examples.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL
  PATTERN .gitattributes EXCLUDE)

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

# The package's copyright file and, as a native package, its changelog in
# the Debian place, compressed like the manual page.
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(cmake/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
if(MORVAL_GZIP)
  set(morval_changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${morval_changelog_gz}
    COMMAND ${MORVAL_GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > ${morval_changelog_gz}
    DEPENDS ${CMAKE_BINARY_DIR}/changelog)
  add_custom_target(morval_changelog ALL DEPENDS ${morval_changelog_gz})
  install(FILES ${morval_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

include(CPack)
