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
# The installed program carries no compiler notes, as Debian's own
# programs do not (dh_strip takes them out).
find_program(MORVAL_OBJCOPY objcopy)
if(MORVAL_OBJCOPY)
  install(CODE "execute_process(COMMAND ${MORVAL_OBJCOPY} --remove-section=.comment
    --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/morval\")")
endif()

# Installs SOURCE as NAME.gz in DESTINATION, compressed the Debian way
# (gzip -9n: the best compression, no time stamp) by the target TARGET.
find_program(MORVAL_GZIP gzip)
function(morval_install_gzipped source name destination target)
  set(compressed ${CMAKE_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${MORVAL_GZIP} -9nc ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  add_custom_target(${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

# The manual page goes in compressed where gzip is there.
if(MORVAL_GZIP)
  morval_install_gzipped(${CMAKE_SOURCE_DIR}/doc/morval.1 morval.1 ${CMAKE_INSTALL_MANDIR}/man1
                         morval_manpage)
else()
  install(FILES doc/morval.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# OPTIONAL: a tree checked out without the examples still installs. The
# git settings of the directory are no part of the examples.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL
  PATTERN .gitattributes EXCLUDE PATTERN run.cmd EXCLUDE)
# The JSON Schema of each object --json writes, for the scripts that read it.
install(DIRECTORY doc/schema/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/schema)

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
  "the list's header. It keeps its DOS form byte for byte: its screens, the\n"
  "files it writes and its MORVAL.CFG configuration file.")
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
# libarchive is loaded when an archive is first read, so dpkg-shlibdeps
# does not see it: the package that holds it is named here.
if(MORVAL_LIBARCHIVE_SONAME)
  get_filename_component(morval_libarchive ${LibArchive_LIBRARY} DIRECTORY)
  get_filename_component(morval_libarchive ${morval_libarchive}/${MORVAL_LIBARCHIVE_SONAME} REALPATH)
  execute_process(COMMAND dpkg-query -S ${morval_libarchive} OUTPUT_VARIABLE morval_owner
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(morval_owner MATCHES "^([^:,]+)")
    list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
    string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  endif()
endif()

# The package's copyright file and, as a native package, its changelog in
# the Debian place, compressed like the manual page.
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(cmake/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
if(MORVAL_GZIP)
  morval_install_gzipped(${CMAKE_BINARY_DIR}/changelog changelog ${CMAKE_INSTALL_DOCDIR}
                         morval_changelog)
endif()

include(CPack)
