# The update facility: libcurl for the HTTPS transfers, libsodium for minisign signatures.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.87)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(tillvane_core PUBLIC PkgConfig::CURL PkgConfig::SODIUM)

# The real program installs a signed newer build of itself and restarts as it (Xvfb, own bus).
if(TILLVANE_DESKTOP)
  enable_testing()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME desktop_update
    COMMAND dbus-run-session -- ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/desktop/update_smoke.py
      --program $<TARGET_FILE:tillvane> --artifacts ${CMAKE_BINARY_DIR}/artifacts)
  set_tests_properties(desktop_update PROPERTIES LABELS desktop TIMEOUT 240 RUN_SERIAL TRUE)
endif()
