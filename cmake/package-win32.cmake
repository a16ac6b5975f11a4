# The Windows package: `cpack -G ZIP` makes morval-<version>-win64.zip with
# morval.exe, README.md, the example file area and the manual as plain
# text, all in one folder of that name.
set(MORVAL_MANUAL_TEXT ${CMAKE_BINARY_DIR}/morval.txt)
find_program(MORVAL_GROFF groff)
if(MORVAL_GROFF)
  # Plain text with CR LF line ends, as Notepad and `type` show it; no
  # overstrikes or escapes for bold and underline.
  add_custom_command(
    OUTPUT ${MORVAL_MANUAL_TEXT}
    COMMAND ${MORVAL_GROFF} -man -Tutf8 -P-cbou -rLL=78n ${CMAKE_SOURCE_DIR}/doc/morval.1
            | sed "s/$/\\r/" > ${MORVAL_MANUAL_TEXT}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/morval.1
    VERBATIM)
else()
  message(WARNING "groff not found: the Windows package carries the manual's roff source")
  configure_file(${CMAKE_SOURCE_DIR}/doc/morval.1 ${MORVAL_MANUAL_TEXT} COPYONLY)
endif()
add_custom_target(morval_manual_text ALL DEPENDS ${MORVAL_MANUAL_TEXT})

install(TARGETS morval RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES ${MORVAL_MANUAL_TEXT} DESTINATION .)
install(DIRECTORY examples/ DESTINATION examples OPTIONAL)

set(CPACK_PACKAGE_NAME morval)
set(CPACK_PACKAGE_VENDOR "morval maintainers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory totaler and file list header updater for BBS file areas")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "morval-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
include(CPack)
