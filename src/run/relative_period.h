#pragma once
// Periods named relative to the clock, for runs started by a timer: the
// interval a morning run means by "yesterday" depends on the report's time
// zone and on where the shift day begins, so it is worked out here, once,
// from nothing but those inputs.

#include <string>
#include <string_view>

namespace vedograf {

enum class TRelativePeriod { Today, Yesterday, Last24h, ThisWeek, LastWeek, ThisMonth, LastMonth, LastShift };

// "today", "yesterday", "last-24h", "this-week", "last-week", "this-month",
// "last-month", "last-shift"; false for anything else.
bool ParseRelativePeriod(std::string_view text, TRelativePeriod& period);

// An interval in the report's local time (what the interval pickers hold).
struct TLocalInterval {
  double Begin = 0.0;
  double End = 0.0;
};

// The interval `period` names at the moment `nowUtc`, for a report whose local
// time is UTC + `timeBias` (days) and whose day begins at the time of day
// `shiftStart` (a fraction of a day; 0 is midnight). Everything is counted in
// whole minutes, so a bound never lands a rounding error off the boundary.
// Days run from shift start to shift start and are dated by the calendar day
// they begin on; weeks begin on Monday, months on the 1st, each at the shift
// start. The current day, week and month end at the current minute; the
// previous ones, the last 24 hours and the last shift are complete (the last
// shift is the latest whole shift day, so it is the same as yesterday).
TLocalInterval ResolveRelativePeriod(double nowUtc, double timeBias, double shiftStart, TRelativePeriod period);

// The clock given for a run: "dd.mm.yyyy hh:nn" in the report's local time,
// or ISO 8601 "yyyy-mm-ddThh:mm[:ss]" that is local too unless it ends in "Z"
// or "+hh:mm"/"-hh:mm". Sets `nowUtc`; false when the text does not parse.
bool ParseClock(std::string_view text, double timeBias, double& nowUtc);

// The current moment as a UTC date-time.
double CurrentUtc();

}  // namespace vedograf
