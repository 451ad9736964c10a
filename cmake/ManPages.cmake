# Manual pages, section 1, one for each program. Their sources are written
# in the man macros by hand (man/NAME.1.in); the build puts in the version
# and compresses them as Debian installs them (gzip -9n: no name or time
# stamp, so the same source gives the same bytes).
set(QUORIX_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(QUORIX_MAN_PAGES quorix quorix-transfer quorix-cli)

set(quorix_man_outputs)
foreach(page IN LISTS QUORIX_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1.in)
  set(page_file ${PROJECT_BINARY_DIR}/man/${page}.1)
  configure_file(${source} ${page_file} @ONLY)
  add_custom_command(
    OUTPUT ${page_file}.gz
    COMMAND gzip -9 -n -k -f ${page_file}
    DEPENDS ${page_file}
    COMMENT "Compressing the manual page ${page}.1"
    VERBATIM)
  list(APPEND quorix_man_outputs ${page_file}.gz)
endforeach()
add_custom_target(manpages ALL DEPENDS ${quorix_man_outputs})

install(FILES ${PROJECT_BINARY_DIR}/man/quorix.1.gz ${PROJECT_BINARY_DIR}/man/quorix-transfer.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET quorix-cli)
  install(FILES ${PROJECT_BINARY_DIR}/man/quorix-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
