# The desktop program: GTK 3 + WebKitGTK 4.1 shell around the core, and its smoke tests.
if(TILLVANE_DESKTOP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  file(GLOB LINUX_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
  add_library(tillvane_linux STATIC ${LINUX_PLATFORM_SOURCES})
  target_link_libraries(tillvane_linux PUBLIC tillvane_platform PkgConfig::GTK3 PkgConfig::WEBKIT)
  add_executable(tillvane src/main/main.cpp)
  target_link_libraries(tillvane PRIVATE tillvane_core tillvane_linux)

  # The same program with the cloud and the administration site on loopback, for the smoke test
  # that reaches the doubles: the build settings with tests/desktop/settings.test.json laid over.
  set(over_file ${CMAKE_SOURCE_DIR}/tests/desktop/settings.test.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TILLVANE_SETTINGS} ${over_file})
  file(READ ${TILLVANE_SETTINGS} merged)
  file(READ ${over_file} over)
  string(JSON n LENGTH "${over}")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${over}" ${i})
    string(JSON value GET "${over}" ${key})
    string(JSON merged SET "${merged}" ${key} "\"${value}\"")
  endforeach()
  set(test_settings ${CMAKE_BINARY_DIR}/generated/settings.test.json)
  set(old "")
  if(EXISTS ${test_settings})
    file(READ ${test_settings} old)
  endif()
  if(NOT old STREQUAL merged)  # unchanged, it keeps its time and nothing is rebuilt
    file(WRITE ${test_settings} "${merged}")
  endif()
  add_build_settings(tillvane_test_settings ${test_settings} OBJECT)
  add_executable(tillvane_test src/main/main.cpp)
  target_link_libraries(tillvane_test PRIVATE tillvane_test_settings tillvane_core tillvane_linux)
endif()

# Smoke tests of the real program on an Xvfb screen, each in its own session bus. They fail,
# never skip, when no X server can start. The scenarios, the program each runs and its time-out
# are listed once, in tests/desktop/smoke.py.
if(TILLVANE_DESKTOP)
  enable_testing()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(smoke ${CMAKE_SOURCE_DIR}/tests/desktop/smoke.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${smoke})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${smoke} --list OUTPUT_VARIABLE scenarios
    RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "tests/desktop/smoke.py --list failed")
  endif()
  string(REPLACE "\n" ";" scenarios "${scenarios}")
  foreach(row ${scenarios})
    separate_arguments(row UNIX_COMMAND "${row}")
    list(GET row 0 scenario)
    list(GET row 1 program)
    list(GET row 2 timeout)
    add_test(NAME desktop_${scenario}
      COMMAND dbus-run-session -- ${Python3_EXECUTABLE} ${smoke}
        --program $<TARGET_FILE:${program}> --scenario ${scenario}
        --artifacts ${CMAKE_BINARY_DIR}/artifacts)
    # One at a time: window moves and timings are not reliable on a loaded machine.
    set_tests_properties(desktop_${scenario} PROPERTIES LABELS desktop TIMEOUT ${timeout}
      RUN_SERIAL TRUE)
  endforeach()
endif()

# The yardsticks of bench_startup (a bare WebKitGTK window on a blank custom-scheme page) and
# bench_bridge (a bare script-message round trip).
if(TILLVANE_DESKTOP AND TILLVANE_BENCH)
  add_executable(startup_baseline bench/baseline/webkit_blank.cpp)
  target_link_libraries(startup_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
  add_executable(bridge_baseline bench/baseline/webkit_echo.cpp)
  target_link_libraries(bridge_baseline PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
endif()
