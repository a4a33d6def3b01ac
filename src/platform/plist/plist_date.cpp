// Property-list dates through the <chrono> civil calendar: days as sys_days, the rest as seconds.
#include "platform/plist/plist_date.h"

#include <chrono>
#include <cmath>

namespace platform::plist_internal {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using std::chrono::year_month_day;

// The civil day of a year, month and day (which may be out of range: check ok()).
constexpr year_month_day Civil(int year, int month, int day) {
  return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
}

// The reference instant of property-list dates, and the first instant of the years 0 and 10000.
constexpr sys_seconds kEpoch2001{sys_days{Civil(2001, 1, 1)}};
constexpr sys_seconds kFirstOfYear0{sys_days{Civil(0, 1, 1)}};
constexpr sys_seconds kFirstOfYear10000{sys_days{Civil(10000, 1, 1)}};

}  // namespace

// Range checks on every field (the day by year_month_day::ok), then days and the time of day as
// one count of seconds from the 2001 reference.
std::optional<double> SecondsSince2001(const CivilTime& time) {
  if (time.year < 0 || time.year > 9999 || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > 31 || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
      time.second < 0 || time.second > 59) {
    return std::nullopt;
  }
  const year_month_day date = Civil(time.year, time.month, time.day);
  if (!date.ok()) return std::nullopt;
  const sys_seconds instant = sys_days{date} + std::chrono::hours{time.hour} +
                              std::chrono::minutes{time.minute} + seconds{time.second};
  return static_cast<double>((instant - kEpoch2001).count());
}

// Floors the date to a whole second and checks it against the first instants of the years 0 and
// 10000 while still a double, so that no out-of-range value is converted to an integer; then
// splits the instant into its civil day and the time of that day.
std::optional<CivilTime> CivilTimeOf(double seconds_since_2001) {
  if (!std::isfinite(seconds_since_2001)) return std::nullopt;
  const double floored = std::floor(seconds_since_2001);
  if (floored < static_cast<double>((kFirstOfYear0 - kEpoch2001).count()) ||
      floored >= static_cast<double>((kFirstOfYear10000 - kEpoch2001).count())) {
    return std::nullopt;
  }
  const sys_seconds instant = kEpoch2001 + seconds{static_cast<int64_t>(floored)};
  const sys_days day = std::chrono::floor<days>(instant);
  const year_month_day date{day};
  const std::chrono::hh_mm_ss<seconds> time_of_day{instant - day};
  CivilTime time;
  time.year = static_cast<int>(date.year());
  time.month = static_cast<int>(static_cast<unsigned>(date.month()));
  time.day = static_cast<int>(static_cast<unsigned>(date.day()));
  time.hour = static_cast<int>(time_of_day.hours().count());
  time.minute = static_cast<int>(time_of_day.minutes().count());
  time.second = static_cast<int>(time_of_day.seconds().count());
  return time;
}

}  // namespace platform::plist_internal
