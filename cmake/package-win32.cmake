# The Windows package: `cpack -G ZIP` makes morval-<version>-win64.zip with
# morval.exe, README.txt for Windows users, the manual as plain text
# (morval.txt, the Windows differences at its top) and the example file
# area with run.cmd, all in one folder of that name. Every text file has
# CR LF line ends, as Notepad and `type` show them; morval.txt, which is
# UTF-8, starts with a byte-order mark, so that every Notepad reads it so.
set(MORVAL_MANUAL_TEXT ${CMAKE_BINARY_DIR}/morval.txt)
set(MORVAL_WINDOWS_NOTES ${CMAKE_SOURCE_DIR}/doc/morval-windows-notes.txt)
find_program(MORVAL_GROFF groff)
if(MORVAL_GROFF)
  # Plain text: no overstrikes or escapes for bold and underline.
  add_custom_command(
    OUTPUT ${MORVAL_MANUAL_TEXT}
    COMMAND ${MORVAL_GROFF} -man -Tutf8 -P-cbou -rLL=78n ${CMAKE_SOURCE_DIR}/doc/morval.1
            | cat ${MORVAL_WINDOWS_NOTES} - | sed -e "s/$/\\r/" -e "1s/^/\\xEF\\xBB\\xBF/"
            > ${MORVAL_MANUAL_TEXT}
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/morval.1 ${MORVAL_WINDOWS_NOTES}
    VERBATIM)
else()
  message(WARNING "groff not found: the Windows package carries the manual's roff source")
  configure_file(${CMAKE_SOURCE_DIR}/doc/morval.1 ${MORVAL_MANUAL_TEXT} COPYONLY)
endif()

# Texts kept with LF in the tree get their CR LF here.
set(MORVAL_README_TEXT ${CMAKE_BINARY_DIR}/README.txt)
set(MORVAL_RUN_CMD ${CMAKE_BINARY_DIR}/run.cmd)
foreach(pair "doc/README-windows.txt;${MORVAL_README_TEXT}" "examples/run.cmd;${MORVAL_RUN_CMD}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(
    OUTPUT ${to}
    COMMAND sed -e "s/\\r*$/\\r/" -e "s/@VERSION@/${PROJECT_VERSION}/g" ${CMAKE_SOURCE_DIR}/${from}
            > ${to}
    DEPENDS ${CMAKE_SOURCE_DIR}/${from}
    VERBATIM)
endforeach()
add_custom_target(morval_manual_text ALL DEPENDS ${MORVAL_MANUAL_TEXT} ${MORVAL_README_TEXT}
                                                 ${MORVAL_RUN_CMD})

install(TARGETS morval RUNTIME DESTINATION .)
install(FILES ${MORVAL_README_TEXT} ${MORVAL_MANUAL_TEXT} DESTINATION .)
install(DIRECTORY examples/area examples/expected DESTINATION examples)
install(FILES ${MORVAL_RUN_CMD} DESTINATION examples)
install(DIRECTORY doc/schema/ DESTINATION schema)

set(CPACK_PACKAGE_NAME morval)
set(CPACK_PACKAGE_VENDOR "morval maintainers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "directory totaler and file list header updater for BBS file areas")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "morval-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
include(CPack)
