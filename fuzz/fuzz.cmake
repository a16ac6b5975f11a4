# Fuzz targets: each fuzz/<target>_fuzz.cpp defines LLVMFuzzerTestOneInput.
#
# Every build makes a replay program per target that feeds it each file of
# its saved corpus, fuzz/corpus/<target>/, registered as a test. With
# -DMORVAL_FUZZ=ON and clang, real libFuzzer programs fuzz_<target> are
# built as well, over a copy of the core built for coverage
# (fuzz/run_fuzzers.sh runs them).
option(MORVAL_FUZZ "Build libFuzzer targets (needs clang)" OFF)

set(morval_fuzz_targets number_text line_reading line_paths prepare_path whole_run
  whole_run_settings whole_run_paths trial_run update_twice host_options failure_cause
  key_decoder windows_command_line host_settings list_sync description check_report
  area_records host_fault_causes seq_file_faults buffered_file_faults)

if(MORVAL_TESTS)
  foreach(target ${morval_fuzz_targets})
    add_executable(replay_${target} fuzz/${target}_fuzz.cpp fuzz/replay_main.cpp)
    target_include_directories(replay_${target} PRIVATE src tests fuzz)
    target_link_libraries(replay_${target} PRIVATE morval_test_doubles)
    morval_strict_warnings(replay_${target})
    add_test(NAME fuzz_replay.${target}
             COMMAND replay_${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz_replay.${target} PROPERTIES TIMEOUT 60)
  endforeach()
endif()

if(MORVAL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MORVAL_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(morval_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_library(morval_fuzz_core STATIC ${morval_sources} ${morval_test_double_sources})
  target_include_directories(morval_fuzz_core PUBLIC src)
  target_compile_options(morval_fuzz_core PUBLIC ${morval_fuzz_flags} -fsanitize=fuzzer-no-link)
  target_link_options(morval_fuzz_core PUBLIC -fsanitize=address,undefined)
  foreach(target ${morval_fuzz_targets})
    add_executable(fuzz_${target} fuzz/${target}_fuzz.cpp)
    target_include_directories(fuzz_${target} PRIVATE src tests fuzz)
    target_compile_options(fuzz_${target} PRIVATE ${morval_fuzz_flags} -fsanitize=fuzzer)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${target} PRIVATE morval_fuzz_core)
  endforeach()
endif()
