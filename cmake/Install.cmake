# Installation and packaging. The tools install themselves (each
# tools/<tool>/CMakeLists.txt); this file adds the manual pages and the
# Debian package made by `make package` (cpack -G DEB).
include(GNUInstallDirs)

# Manual pages, compressed as Debian wants them. gzip -n keeps names and
# times out of the archive, so the pages are reproducible too. A tool's page
# is installed only when the tool itself is built.
find_program(QRV_GZIP gzip)
set(QRV_MAN_OUTPUTS "")
file(GLOB QRV_MAN_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/doc/*.1 ${CMAKE_SOURCE_DIR}/doc/*.5)
list(SORT QRV_MAN_SOURCES)
foreach(page ${QRV_MAN_SOURCES})
  get_filename_component(name ${page} NAME)
  get_filename_component(topic ${page} NAME_WE)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
  if(section STREQUAL "1" AND NOT topic IN_LIST QRV_TOOLS)
    continue()
  endif()
  if(QRV_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${QRV_GZIP} -9 -n -c ${page} > ${out}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${name}"
      VERBATIM)
    list(APPEND QRV_MAN_OUTPUTS ${out})
  else()
    set(out ${page})
  endif()
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(manpages ALL DEPENDS ${QRV_MAN_OUTPUTS})

install(FILES ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qrv-utilities)

# The Debian package.
set(QRV_PACKAGE_MAINTAINER "QRV Utilities developers <qrv-utilities@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qrv-utilities)
set(CPACK_PACKAGE_VENDOR "QRV Utilities developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line tools for QRV resource archives and ZGI palette images")
set(CPACK_PACKAGE_DESCRIPTION
"The QRV Utilities list, build and unpack QRV resource archives (qrvdir,
qrvpack, qrvunpack), convert the ZGI palette images kept in them to PAM
(zgiconv), encode PAM and PPM images as ZGI (zgienc) and print the header,
palette, rows and decoding trace of ZGI images (zgidump). The tools give
the same bytes on little- and big-endian hosts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QRV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the tools link, when dpkg-shlibdeps is
# there (dpkg-dev); otherwise the C and C++ runtimes of this toolchain.
find_program(QRV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QRV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libpng16-16")
endif()
include(CPack)
