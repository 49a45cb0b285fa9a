# The desktop program: GTK 3 + WebKitGTK 4.1 shell around the core, and its smoke tests.
if(TILLVANE_DESKTOP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  file(GLOB LINUX_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
  add_library(tillvane_linux STATIC ${LINUX_PLATFORM_SOURCES})
  target_link_libraries(tillvane_linux PUBLIC tillvane_core PkgConfig::GTK3 PkgConfig::WEBKIT)
  add_executable(tillvane src/main/main.cpp)
  target_link_libraries(tillvane PRIVATE tillvane_linux)
endif()

# Smoke tests of the real program on an Xvfb screen, each in its own session bus. They fail,
# never skip, when no X server can start.
if(TILLVANE_DESKTOP)
  enable_testing()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  foreach(scenario bridge window close fatal navigate no_file_manager tray)
    add_test(NAME desktop_${scenario}
      COMMAND dbus-run-session -- ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/desktop/smoke.py
        --program $<TARGET_FILE:tillvane> --scenario ${scenario}
        --artifacts ${CMAKE_BINARY_DIR}/artifacts)
    # One at a time: window moves and timings are not reliable on a loaded machine.
    set_tests_properties(desktop_${scenario} PROPERTIES LABELS desktop TIMEOUT 120 RUN_SERIAL TRUE)
  endforeach()
  add_test(NAME desktop_cashier
    COMMAND dbus-run-session -- ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/desktop/cashier_smoke.py
      --program $<TARGET_FILE:tillvane> --artifacts ${CMAKE_BINARY_DIR}/artifacts)
  set_tests_properties(desktop_cashier PROPERTIES LABELS desktop TIMEOUT 120 RUN_SERIAL TRUE)
  # Every rail tab at the minimum size in both themes; keeps page-TAB-THEME.png in artifacts/.
  add_test(NAME desktop_pages
    COMMAND dbus-run-session -- ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/desktop/pages_smoke.py
      --program $<TARGET_FILE:tillvane> --artifacts ${CMAKE_BINARY_DIR}/artifacts)
  set_tests_properties(desktop_pages PROPERTIES LABELS desktop TIMEOUT 240 RUN_SERIAL TRUE)
endif()

# The yardstick of bench_startup: a bare WebKitGTK window on a blank custom-scheme page.
if(TILLVANE_DESKTOP AND TILLVANE_BENCH)
  add_executable(startup_baseline bench/baseline/webkit_blank.cpp)
  target_link_libraries(startup_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
endif()
