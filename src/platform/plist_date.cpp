// Conversions between calendar times and seconds since 2001-01-01, by whole days of the Gregorian cycle.
#include "platform/plist_date.h"

#include <cmath>

namespace platform::plist_internal {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The year, month and day of a day count from 1970-01-01.
void CivilFromDays(int64_t days, CivilTime* time) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  time->day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  time->month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  time->year = year_of_era + era * 400 + (time->month <= 2 ? 1 : 0);
}

// Seconds from 1970-01-01 to 2001-01-01.
constexpr int64_t kEpoch2001 = 978307200;

}  // namespace

// Leap years follow the Gregorian rule.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Whole days plus the time of day, relative to 2001.
double SecondsSince2001(const CivilTime& time) {
  const int64_t seconds = DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600 +
                          time.minute * 60 + time.second - kEpoch2001;
  return static_cast<double>(seconds);
}

// Floors the date, checks the year range, then splits days and the time of day.
std::optional<CivilTime> CivilTimeOf(double seconds_since_2001) {
  if (!std::isfinite(seconds_since_2001)) return std::nullopt;
  const double floored = std::floor(seconds_since_2001);
  const double first = static_cast<double>(DaysFromCivil(0, 1, 1) * kSecondsPerDay - kEpoch2001);
  const double after_last = static_cast<double>(DaysFromCivil(10000, 1, 1) * kSecondsPerDay - kEpoch2001);
  if (floored < first || floored >= after_last) return std::nullopt;
  const int64_t since_1970 = static_cast<int64_t>(floored) + kEpoch2001;
  int64_t days = since_1970 / kSecondsPerDay;
  int64_t of_day = since_1970 % kSecondsPerDay;
  if (of_day < 0) {
    of_day += kSecondsPerDay;
    --days;
  }
  CivilTime time;
  CivilFromDays(days, &time);
  time.hour = static_cast<int>(of_day / 3600);
  time.minute = static_cast<int>(of_day / 60 % 60);
  time.second = static_cast<int>(of_day % 60);
  return time;
}

}  // namespace platform::plist_internal
