#include "platform/clock.h"

#include <time.h>

namespace corvane::platform {

LocalTime SystemClock::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &local);
  constexpr long kNsPerHundredth = 10000000;
  constexpr int kTmYearBase = 1900;
  return LocalTime{
      local.tm_year + kTmYearBase, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
      // A leap second shows as the last second of the minute.
      local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ts.tv_nsec / kNsPerHundredth)};
}

}  // namespace corvane::platform
