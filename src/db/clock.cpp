/*
 * Supplies the injectable clock and turns its millisecond reading into local-time texts. Every
 * text helper floors to whole seconds and formats through strftime in the machine's time zone.
 */
#include "db/clock.h"

#include <chrono>
#include <ctime>

Clock system_clock() {
  return Clock{[] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }};
}

Clock fixed_clock(int64_t unix_ms) {
  return Clock{[unix_ms] { return unix_ms; }};
}

std::string local_time_text(int64_t unix_secs, const char* fmt) {
  time_t t = static_cast<time_t>(unix_secs);
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  // strftime gives 0 when the text does not fit, so the result is then empty.
  size_t n = strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

int64_t now_secs(const Clock& c) {
  int64_t ms = c.now_ms();
  // This floors rather than truncates: -1500 ms gives -2 s, not -1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::string now_str(const Clock& c) {
  return local_time_text(now_secs(c), "%Y-%m-%d %H:%M:%S");
}
std::string day_str(const Clock& c) {
  return local_time_text(now_secs(c), "%Y-%m-%d");
}
std::string order_date_str(const Clock& c) {
  return local_time_text(now_secs(c), "%Y%m%d");
}
std::string sync_stamp_str(const Clock& c) {
  return local_time_text(now_secs(c), "%Y-%m-%d %H:%M");
}
