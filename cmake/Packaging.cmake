# Installs what the programs need beside them (manual pages, documentation,
# the licence) and describes the Debian package that CPack makes from the
# install tree:
#
#   cpack -G DEB        (run in the build tree)
#
# Included at the end of the top-level CMakeLists.txt, so that every
# program's target exists here.

include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

# quorix-cli is installed from here rather than from its own directory, so
# that the package takes it whenever the tree builds it.
if(TARGET quorix-cli)
  install(TARGETS quorix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The udev rule that gives the USB programmers plugged in (USBasp sticks,
# USBtinyISPs, AVRISP mkII units) to the user at the active seat (uaccess)
# and to the plugdev group (for SSH and headless benches). Debian keeps
# packages' rules under /usr/lib; 60- runs before logind's 73-seat-late.
install(FILES ${PROJECT_SOURCE_DIR}/programmers/usbasp/60-quorix-usbasp.rules
  DESTINATION lib/udev/rules.d)

# Debian keeps a package's documents under /usr/share/doc/PACKAGE, with the
# licence in the machine-readable copyright format. The copyright file is
# made from LICENSE so that the licence text is written once.
set(QUORIX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorix)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_body "")
set(in_body FALSE)
foreach(line IN LISTS license_lines)
  # The body starts after the copyright line; the title and the copyright
  # line go into the header fields.
  if(in_body)
    if(line STREQUAL "")
      string(APPEND license_body " .\n")
    else()
      string(APPEND license_body " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(license_holder "${CMAKE_MATCH_1}")
    set(in_body TRUE)
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" license_body "${license_body}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Quorix\n"
  "Upstream-Contact: The Quorix developers <developers@quorix.example.org>\n"
  "\n"
  "Files: *\n"
  "Copyright: ${license_holder}\n"
  "License: Expat\n"
  "${license_body}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(package-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${QUORIX_DOC_DIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorix)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(CPACK_PACKAGE_VENDOR "The Quorix developers")
set(CPACK_PACKAGE_CONTACT "The Quorix developers <developers@quorix.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "in-system programmer for classic AVR microcontrollers")
# CPack puts the summary on the Description line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorix programs classic AVR microcontrollers (the AT90S parts, the
ATtinys and the ATmegas up to the ATmega2560) through the ISP programmer
the user owns: a simple cable on a PC parallel port (LPT1 to LPT3) or on a
serial port's modem lines, a USBasp, a USBtinyISP, an Arduino running the
ArduinoISP sketch, an AVRISP mkII, an STK500 version 2 programmer on a
serial port, or an Arduino board's own bootloader (Uno, Nano, Pro Mini,
Mega 2560). It reads the chip's signature and takes the part from it;
erases, blank-checks, programs and verifies the flash from Intel HEX, ELF,
S-record or raw binary files; reads and writes the EEPROM; and reads and
writes the fuses and lock bits, refusing fuse values that would cut the
chip off unless forced.

The package holds three programs: quorix, the window; quorix-cli, the same
operations for shells, Makefiles and build tools' command lines; and
quorix-transfer, which moves a file between two PCs over a cross-over
parallel cable. All three can run on a simulated PC with simulated chips
and programmers, without the hardware. A udev rule gives the USB
programmers to the user at the desktop and to the plugdev group.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the binaries by dpkg-shlibdeps (from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# No maintainer scripts: installing changes nothing outside the package's
# own files. The icon and desktop caches are refreshed by dpkg triggers.
include(CPack)
