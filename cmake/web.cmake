# Browser tests of the pages (tests/web, node's test runner over Playwright and Debian's chromium).
enable_testing()
add_test(NAME web COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/run.sh)
set_tests_properties(web PROPERTIES LABELS web TIMEOUT 3600
  ENVIRONMENT "TILLVANE_CMDHOST=$<TARGET_FILE:tillvane-cmdhost>")
