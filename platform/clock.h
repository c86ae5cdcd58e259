// The system date and time as the program sees them.
#pragma once

#include <cstdint>

namespace corvane::platform {

struct LocalTime {
  int year, month, day;                 // calendar date
  int hour, minute, second, hundredth;  // time of day
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

// The host's local time.
class SystemClock : public Clock {
 public:
  LocalTime now() override;
};

// A clock that tests set by hand.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime t) : t_(t) {}
  LocalTime now() override { return t_; }
  void set(LocalTime t) { t_ = t; }

 private:
  LocalTime t_;
};

}  // namespace corvane::platform
