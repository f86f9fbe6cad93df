# find_package(Libdeflate): the imported target Libdeflate::Libdeflate, from
# LIBDEFLATE_INCLUDE_DIR (libdeflate.h) and LIBDEFLATE_LIBRARY, found on the
# system or given on the command line (as the cross builds do).
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
find_library(LIBDEFLATE_LIBRARY NAMES deflate libdeflate)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libdeflate
  REQUIRED_VARS LIBDEFLATE_LIBRARY LIBDEFLATE_INCLUDE_DIR
  FAIL_MESSAGE "libdeflate not found: install the Debian package libdeflate-dev (or set LIBDEFLATE_INCLUDE_DIR and LIBDEFLATE_LIBRARY)")
if(Libdeflate_FOUND AND NOT TARGET Libdeflate::Libdeflate)
  add_library(Libdeflate::Libdeflate UNKNOWN IMPORTED)
  set_target_properties(Libdeflate::Libdeflate PROPERTIES
    IMPORTED_LOCATION "${LIBDEFLATE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIBDEFLATE_INCLUDE_DIR}")
endif()
mark_as_advanced(LIBDEFLATE_INCLUDE_DIR LIBDEFLATE_LIBRARY)
