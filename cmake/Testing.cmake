include(GoogleTest)

# zv_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable, registered with CTest (run under the emulator on
# the board leg).
function(zv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
endfunction()

# zv_add_test_folder(<dir> [LIBS <targets...>])
# One test executable per <dir>/*_test.cpp, named after the file.
function(zv_add_test_folder dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    zv_add_test(${name} SOURCES ${src} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# zv_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
# Benchmarks are built on the host leg only; they are run by hand.
function(zv_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZV_BENCHMARKS OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main Threads::Threads)
endfunction()

# zv_add_fuzz_folder(<dir> [LIBS <targets...>])
# One libFuzzer target per <dir>/*_fuzz.cpp, named after the file; built only
# in the fuzz build (ZV_FUZZ, clang) and run for a bounded time by make test-fuzz.
function(zv_add_fuzz_folder dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT ZV_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(src ${fuzzers})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
