# What the fuzz build (fuzz/CMakeLists.txt) and the replay tests of the
# regular builds (fuzz/Replay.cmake) share: the targets, one per source in
# fuzz/targets/ and named after it, and the seed corpus writer.
set(QRV_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
file(GLOB QRV_FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${QRV_FUZZ_DIR}/targets/*.cpp)
list(SORT QRV_FUZZ_TARGET_SOURCES)
set(QRV_FUZZ_TARGETS "")
foreach(source ${QRV_FUZZ_TARGET_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  list(APPEND QRV_FUZZ_TARGETS ${name})
endforeach()

# Sources a target needs besides its own file and fuzz_support.cpp:
# QRV_FUZZ_EXTRA_<target>. Every target sees the headers of tests/support
# and of the tools whose pieces it links.
set(QRV_FUZZ_EXTRA_wildcards ${CMAKE_SOURCE_DIR}/tests/support/wildcard_reference.cpp)
set(QRV_FUZZ_EXTRA_zgidump_rows ${CMAKE_SOURCE_DIR}/tools/zgidump/row_dump.cpp
    ${CMAKE_SOURCE_DIR}/tools/zgidump/palette_report.cpp)
set(QRV_FUZZ_INCLUDES ${QRV_FUZZ_DIR} ${CMAKE_SOURCE_DIR}/tests/support
    ${CMAKE_SOURCE_DIR}/tools/zgidump)

if(NOT TARGET fuzz_seeds)
  add_executable(fuzz_seeds ${QRV_FUZZ_DIR}/seeds.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/archive_builder.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/zgi_builder.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/image_builder.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/png_builder.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/files.cpp ${QRV_WINDOWS_RESOURCES})
  # The I/O library: the file helpers' paths on Windows.
  target_link_libraries(fuzz_seeds PRIVATE qrv_io)
  target_include_directories(fuzz_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
                             ${CMAKE_SOURCE_DIR}/lib/archive ${CMAKE_SOURCE_DIR}/lib/io)
  set_target_properties(fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
