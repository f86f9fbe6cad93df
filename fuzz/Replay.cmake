# Included by tests/CMakeLists.txt: every regular build (host, sanitizers,
# big-endian) runs each fuzz target, without libFuzzer, over its seed corpus
# and over the crash inputs kept under fuzz/regressions/<target>/.
include(${CMAKE_SOURCE_DIR}/fuzz/Common.cmake)

set(seeds_dir ${CMAKE_BINARY_DIR}/fuzz/seeds)
add_test(NAME FuzzReplay.WriteSeeds COMMAND fuzz_seeds ${seeds_dir})
set_tests_properties(FuzzReplay.WriteSeeds PROPERTIES FIXTURES_SETUP fuzz_seeds)

foreach(name ${QRV_FUZZ_TARGETS})
  add_executable(replay_${name} ${QRV_FUZZ_DIR}/targets/${name}.cpp ${QRV_FUZZ_DIR}/replay_main.cpp
                 ${QRV_FUZZ_DIR}/fuzz_support.cpp ${QRV_FUZZ_EXTRA_${name}}
                 ${QRV_WINDOWS_RESOURCES})
  target_include_directories(replay_${name} PRIVATE ${QRV_FUZZ_INCLUDES})
  target_link_libraries(replay_${name} PRIVATE qrv_zgi qrv_archive)
  set_target_properties(replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(inputs ${seeds_dir}/${name})
  if(EXISTS ${QRV_FUZZ_DIR}/regressions/${name})
    list(APPEND inputs ${QRV_FUZZ_DIR}/regressions/${name})
  endif()
  add_test(NAME FuzzReplay.${name} COMMAND replay_${name} ${inputs})
  set_tests_properties(FuzzReplay.${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds)
endforeach()
