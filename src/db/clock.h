// One injectable clock: order numbers, record times, day figures and backup names all read it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct Clock {
  // Unix time in milliseconds.
  std::function<int64_t()> now_ms;
};

Clock system_clock();
Clock fixed_clock(int64_t unix_ms);

// Local wall-clock texts of the clock's now, in the machine's time zone.
std::string now_str(const Clock& c);         // %Y-%m-%d %H:%M:%S
std::string day_str(const Clock& c);         // %Y-%m-%d
std::string order_date_str(const Clock& c);  // %Y%m%d
std::string sync_stamp_str(const Clock& c);  // %Y-%m-%d %H:%M
int64_t now_secs(const Clock& c);
// Formats a Unix second count as local time with a strftime pattern.
std::string local_time_text(int64_t unix_secs, const char* fmt);
