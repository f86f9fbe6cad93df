# Two header-only libraries the archive library compiles in: xxHash (the
# digests of extracted files) and nlohmann's JSON (reading manifests). Their
# headers are found on the build machine and copied into the build tree, so
# that a cross build takes just these headers and never the rest of the
# build machine's include directory. They stay private to the archive
# library: no installed header includes them.
set(QRV_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)

find_path(QRV_XXHASH_INCLUDE_DIR xxhash.h
          PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_path(QRV_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
          PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT QRV_XXHASH_INCLUDE_DIR)
  message(FATAL_ERROR "xxhash.h not found: install the Debian package libxxhash-dev "
                      "(or set QRV_XXHASH_INCLUDE_DIR to the directory that holds it).")
endif()
if(NOT QRV_NLOHMANN_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install the Debian package "
                      "nlohmann-json3-dev (or set QRV_NLOHMANN_JSON_INCLUDE_DIR to the "
                      "directory that holds nlohmann/).")
endif()

configure_file(${QRV_XXHASH_INCLUDE_DIR}/xxhash.h ${QRV_THIRD_PARTY_INCLUDE}/xxhash.h COPYONLY)
# json.hpp includes the other headers of its directory.
file(COPY ${QRV_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${QRV_THIRD_PARTY_INCLUDE})
