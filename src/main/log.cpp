/*
 * Builds the whole line first, so a single fwrite emits the prefix, text and newline together.
 */
#include "main/log.h"

#include <cstdio>
#include <string>

void log_line(std::string_view text) {
  std::string line = "[tillvane] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}
