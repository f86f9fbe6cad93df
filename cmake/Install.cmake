# Installation and packaging. The tools install themselves (each
# tools/<tool>/CMakeLists.txt); this file adds the manual pages, the library
# for other programs (headers, static libraries, a CMake package and a
# pkg-config file) and the Debian packages made by `make package` (cpack -G
# DEB): qrv-utilities with the tools, qrv-utilities-dev with the library.
# Built for Windows, the package is a zip of the tools, the README and the
# manual pages as HTML (`make package-windows`).
include(GNUInstallDirs)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(QRV_WINDOWS_PACKAGE ON)
else()
  set(QRV_WINDOWS_PACKAGE OFF)
endif()
include(CMakePackageConfigHelpers)

# --- The library, for programs outside this tree -----------------------------
# Static libraries built as position-independent code, so that they can go
# into shared objects too (the Python module, a user's plug-in).
set(QRV_LIBRARY_TARGETS qrv_io qrv_archive qrv_zgi)
set_target_properties(${QRV_LIBRARY_TARGETS} PROPERTIES POSITION_INDEPENDENT_CODE ON)
set_target_properties(qrv_io PROPERTIES EXPORT_NAME io)
set_target_properties(qrv_archive PROPERTIES EXPORT_NAME archive)
set_target_properties(qrv_zgi PROPERTIES EXPORT_NAME zgi)
add_library(QRV::io ALIAS qrv_io)
add_library(QRV::archive ALIAS qrv_archive)
add_library(QRV::zgi ALIAS qrv_zgi)

# Only the public headers: the archive library (archive.h, edit.h,
# textutil.h, and digest.h and manifest.h, which edit.h includes, for unpack
# manifests), the codec (zgi.h), the output layer (output.h: where messages
# go) and the byte order (byteorder.h, which archive.h includes).
# The other headers are internal and stay in the sources.
set(QRV_PUBLIC_HEADERS
    ${CMAKE_SOURCE_DIR}/lib/archive/archive.h
    ${CMAKE_SOURCE_DIR}/lib/archive/digest.h
    ${CMAKE_SOURCE_DIR}/lib/archive/edit.h
    ${CMAKE_SOURCE_DIR}/lib/archive/manifest.h
    ${CMAKE_SOURCE_DIR}/lib/archive/textutil.h
    ${CMAKE_SOURCE_DIR}/lib/zgi/zgi.h
    ${CMAKE_SOURCE_DIR}/lib/io/output.h
    ${CMAKE_SOURCE_DIR}/lib/io/byteorder.h)
install(FILES ${QRV_PUBLIC_HEADERS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qrv COMPONENT dev)
install(TARGETS ${QRV_LIBRARY_TARGETS} EXPORT QRVUtilitiesTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(QRV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QRVUtilities)
install(EXPORT QRVUtilitiesTargets NAMESPACE QRV:: FILE QRVUtilitiesTargets.cmake
        DESTINATION ${QRV_CMAKE_PACKAGE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QRVUtilitiesConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QRVUtilitiesConfig.cmake
  INSTALL_DESTINATION ${QRV_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QRVUtilitiesConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QRVUtilitiesConfig.cmake
              ${CMAKE_BINARY_DIR}/QRVUtilitiesConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/FindLibdeflate.cmake
        DESTINATION ${QRV_CMAKE_PACKAGE_DIR} COMPONENT dev)

# pkg-config: the paths are found from the .pc file's own place, so the same
# file serves `make install PREFIX=...` and the Debian package.
file(RELATIVE_PATH QRV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/qrv-utilities.pc.in
               ${CMAKE_BINARY_DIR}/qrv-utilities.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qrv-utilities.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
install(FILES ${CMAKE_SOURCE_DIR}/examples/qrvlist.cpp ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qrv-utilities-dev/examples COMPONENT dev)

# Manual pages. A tool's page is installed only when the tool itself is
# built.
file(GLOB QRV_MAN_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/doc/*.1 ${CMAKE_SOURCE_DIR}/doc/*.5)
list(SORT QRV_MAN_SOURCES)
set(QRV_MAN_OUTPUTS "")
if(QRV_WINDOWS_PACKAGE)
  # Windows has no man: each page as one HTML file (doc/qrvdir.html, ...,
  # doc/qrv.html) that any browser shows. mandoc writes no date or path of
  # its own, so the pages are reproducible.
  find_program(QRV_MANDOC mandoc)
  if(NOT QRV_MANDOC)
    message(WARNING "mandoc not found: the manual pages are left out of the install")
  endif()
else()
  # Compressed as Debian wants them. gzip -n keeps names and times out of
  # the archive, so the pages are reproducible too.
  find_program(QRV_GZIP gzip)
endif()
foreach(page ${QRV_MAN_SOURCES})
  get_filename_component(name ${page} NAME)
  get_filename_component(topic ${page} NAME_WE)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
  if(section STREQUAL "1" AND NOT topic IN_LIST QRV_TOOLS)
    continue()
  endif()
  if(QRV_WINDOWS_PACKAGE)
    if(QRV_MANDOC)
      set(out ${CMAKE_BINARY_DIR}/html/${topic}.html)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/html
        COMMAND ${QRV_MANDOC} -T html ${page} > ${out}
        DEPENDS ${page}
        COMMENT "Writing manual page ${name} as HTML"
        VERBATIM)
      list(APPEND QRV_MAN_OUTPUTS ${out})
      install(FILES ${out} DESTINATION doc)
    endif()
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

if(QRV_WINDOWS_PACKAGE)
  # The README at the top of the unpacked folder, beside the programs.
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
  # The licences of what the programs carry: zlib and libpng (kept by
  # scripts/windows-libs beside the libraries), MinGW-w64's runtime and
  # GCC's (libstdc++, libgcc, winpthreads).
  get_filename_component(QRV_WINDOWS_DEPS ${PNG_LIBRARY} DIRECTORY)
  file(GLOB QRV_DEPENDENCY_LICENSES ${QRV_WINDOWS_DEPS}/../share/licenses/*.txt)
  install(FILES ${QRV_DEPENDENCY_LICENSES} DESTINATION licenses)
  foreach(runtime mingw-w64-common gcc-mingw-w64-base)
    if(EXISTS /usr/share/doc/${runtime}/copyright)
      install(FILES /usr/share/doc/${runtime}/copyright DESTINATION licenses
              RENAME ${runtime}.txt)
    endif()
  endforeach()
else()
  # Bash completion: the one script under each tool's name, where
  # bash-completion looks for a command's completion when it is first used.
  foreach(tool ${QRV_TOOLS})
    install(FILES ${CMAKE_SOURCE_DIR}/completion/qrv-utilities.bash
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${tool})
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qrv-utilities)
endif()

# --- The studio ---------------------------------------------------------------
# The packages carry the studio, which scripts/studio-module builds: the
# WebAssembly module qrvview embeds in its pages and the empty studio page.
# The Debian package puts them in share/qrv-utilities, where the installed
# qrvview looks for the module; the Windows zip beside the programs, where
# qrvview.exe looks.
set(QRV_STUDIO_MODULE_DIR "" CACHE PATH
    "Directory of qrv-studio.js, qrv-studio.wasm and studio.html, installed with the tools")
if(QRV_STUDIO_MODULE_DIR AND NOT EMSCRIPTEN)
  set(QRV_STUDIO_FILES "")
  foreach(file qrv-studio.js qrv-studio.wasm studio.html)
    if(NOT EXISTS ${QRV_STUDIO_MODULE_DIR}/${file})
      message(FATAL_ERROR "${QRV_STUDIO_MODULE_DIR}/${file} is missing: scripts/studio-module builds it")
    endif()
    list(APPEND QRV_STUDIO_FILES ${QRV_STUDIO_MODULE_DIR}/${file})
  endforeach()
  if(QRV_WINDOWS_PACKAGE)
    install(FILES ${QRV_STUDIO_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    install(FILES ${QRV_STUDIO_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/qrv-utilities)
  endif()
endif()

# --- The packages -------------------------------------------------------------
set(CPACK_PACKAGE_NAME qrv-utilities)
set(CPACK_PACKAGE_VENDOR "QRV Utilities developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line tools for QRV resource archives and ZGI palette images")
set(CPACK_PACKAGE_DESCRIPTION
"The QRV Utilities list, build, edit and unpack QRV resource archives
(qrvdir, qrvpack, qrvedit, qrvunpack), convert the ZGI palette images kept in them to PAM
(zgiconv), encode PAM and PPM images as ZGI (zgienc) and print the header,
palette, rows and decoding trace of ZGI images (zgidump). The tools give
the same bytes on little- and big-endian hosts.")
set(CPACK_STRIP_FILES ON)

if(QRV_WINDOWS_PACKAGE)
  # One zip, qrv-utilities-<version>-win64.zip, that unpacks into a folder
  # of the same name: the programs, README.md and doc/*.html. Only the
  # tools' component goes in; the library for developers stays out.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
  # CPack takes the times of the entries from SOURCE_DATE_EPOCH, but their
  # order from the file system and their owner from the packager: the zip
  # is written again in name order, without owners.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(CPACK_QRV_PYTHON ${Python3_EXECUTABLE})
    set(CPACK_QRV_REPRODUCIBLE_ZIP ${CMAKE_SOURCE_DIR}/scripts/reproducible-zip)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/ReproducibleZip.cmake)
  else()
    message(WARNING "python3 not found: the zip's entries keep the order and owner CPack gives them")
  endif()
  include(CPack)
  # Nothing below concerns the zip.
  return()
endif()

# The Debian package.
set(QRV_PACKAGE_MAINTAINER "QRV Utilities developers <qrv-utilities@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package per component: the tools (everything not marked otherwise)
# and the library for developers.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified dev)
if(QRV_PYTHON_BUILT)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qrv)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one version of the interpreter.
  math(EXPR QRV_PYTHON_NEXT_MINOR "${QRV_PYTHON_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${QRV_PYTHON_MAJOR}.${QRV_PYTHON_MINOR}), python3 (<< ${QRV_PYTHON_MAJOR}.${QRV_PYTHON_NEXT_MINOR})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"The Python module qrv: QRV archives (list, read, extract, pack) and ZGI
images (decode, encode) from Python, through the library of the tools.")
endif()
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME qrv-utilities)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME qrv-utilities-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# CPack puts the summary line above each package's description.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"The library for developers: the archive library and the ZGI image codec of
the QRV Utilities as static libraries, with their headers under include/qrv, a CMake package
(find_package(QRVUtilities): QRV::archive, QRV::zgi, QRV::io) and a
pkg-config file (qrv-utilities).")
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libpng16-16, libdeflate0")
endif()
include(CPack)
