# Run by CPack after it has written the Windows zip (CPACK_POST_BUILD_SCRIPTS):
# puts the entries in name order, without owners, with fixed permissions and
# the time of SOURCE_DATE_EPOCH, so that two builds give the same zip.
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(COMMAND ${CPACK_QRV_PYTHON} ${CPACK_QRV_REPRODUCIBLE_ZIP} ${package}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not rewrite ${package} reproducibly")
  endif()
endforeach()
