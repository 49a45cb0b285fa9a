// Start-up and account lines on standard output: "[tillvane] " and the text, flushed at once so
// they are not lost when the process ends abruptly.
#pragma once
#include <string_view>

void log_line(std::string_view text);
