# libFuzzer targets, built only in the fuzz build (make fuzz: clang,
# ZV_FUZZ=ON). Each target is also a CTest test labelled "fuzz" that runs for
# ZV_FUZZ_SECONDS from its committed seed corpus; new inputs go into a scratch
# corpus in the build tree, never into the source tree.
option(ZV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(ZV_FUZZ_SECONDS 25 CACHE STRING "Seconds each fuzz target runs under ctest -L fuzz")

if(ZV_FUZZ)
  add_custom_target(zv_fuzzers)
endif()

# zv_add_fuzzer(<name> SOURCES <files...> CORPUS <dir> [INCLUDES <dirs...>])
function(zv_add_fuzzer name)
  if(NOT ZV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  set(san -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_compile_options(${name} PRIVATE ${san} -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE ${san})
  add_dependencies(zv_fuzzers ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  # -malloc_limit_mb: a decoder that trusts a count or length shows up as a
  # large allocation long before it exhausts the machine.
  add_test(NAME fuzz.${name}
    COMMAND sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${ZV_FUZZ_SECONDS} -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${ARG_CORPUS}'")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
