// Calendar times of property-list dates: proleptic Gregorian UTC times <-> seconds since 2001.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::plist_internal {

// A UTC calendar time to the second.
struct CivilTime {
  int year = 2001;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
};

// Seconds from 2001-01-01T00:00:00Z to a calendar time of the years 0..9999; nullopt when a field
// is out of its range (the day checked against the month's length in that year).
std::optional<double> SecondsSince2001(const CivilTime& time);

// The calendar time of a date, floored to the whole second; nullopt when the date is not finite
// or its year lies outside 0..9999.
std::optional<CivilTime> CivilTimeOf(double seconds_since_2001);

}  // namespace platform::plist_internal
