# libFuzzer targets (clang only; tools/fuzz.sh configures a build for them).
option(TILLVANE_FUZZ "Build the libFuzzer targets" OFF)
if(TILLVANE_FUZZ)
  foreach(name json dispatch manifest minisign receipt_items)
    add_executable(fuzz_${name} tests/fuzz/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE tillvane_core tillvane_fake)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
