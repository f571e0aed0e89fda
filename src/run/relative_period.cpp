/*
 * Turns named relative periods into local intervals and parses the clock time a run is made for.
 * Times are day numbers counted from 30.12.1899, with the fraction as the time of day.
 * ResolveRelativePeriod works in whole minutes so that shift boundaries compare exactly. Days
 * begin at the shift start instead of midnight, and weeks at Monday's shift start. ParseClock
 * takes ISO 8601 with an optional zone, or otherwise the forms TryParseDateTime accepts, and
 * returns UTC.
 */
#include "run/relative_period.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/datetime.h"
#include "settings/date_text.h"

namespace vedograf {
namespace {

constexpr std::int64_t kMinutesPerDay = 1440;
constexpr double kUnixEpochDays = 25569.0;  // 01.01.1970 as a day number

// Rounds to the nearest minute, so a time a few milliseconds short of a boundary counts as on it.
std::int64_t ToMinutes(double days) { return std::llround(days * static_cast<double>(kMinutesPerDay)); }
double ToDays(std::int64_t minutes) { return static_cast<double>(minutes) / static_cast<double>(kMinutesPerDay); }

// Rounds toward minus infinity. Example: FloorDiv(-300, 1440) is -1, where / alone gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Day number of the first day of the month `monthsBack` before the one
// holding the day number `day`.
std::int64_t MonthStartDay(std::int64_t day, int monthsBack) {
  const TDateTimeParts p = DecodeDateTime(static_cast<double>(day));
  int month = p.Month - monthsBack, year = p.Year;
  // Example: January with monthsBack 1 gives December of the year before.
  while (month < 1) {
    month += 12;
    --year;
  }
  return static_cast<std::int64_t>(EncodeDate(year, month, 1));
}

int Digits(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (std::isdigit(static_cast<unsigned char>(s[i])) == 0) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// "yyyy-mm-ddThh:mm[:ss][Z|±hh:mm]" (a blank may stand for the T). `offset`
// is the zone's offset in minutes when one is written.
bool ParseIso(std::string_view s, double& local, bool& zoned, std::int64_t& offset) {
  // Digits checks lengths, so a valid mi means the text has at least 16 characters and the
  // separator indexes below are in range.
  const int y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2), h = Digits(s, 11, 2), mi = Digits(s, 14, 2);
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59) return false;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') || s[13] != ':') return false;
  std::size_t at = 16;
  int sec = 0;
  if (at < s.size() && s[at] == ':') {
    sec = Digits(s, at + 1, 2);
    if (sec < 0 || sec > 59) return false;
    at += 3;
  }
  zoned = false;
  offset = 0;
  if (at < s.size() && s[at] == 'Z') {
    zoned = true;
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const int oh = Digits(s, at + 1, 2), om = Digits(s, at + 4, 2);
    // Example: '+03:00' gives 180 and '-05:30' gives -330.
    if (oh < 0 || oh > 14 || om < 0 || om > 59 || s[at + 3] != ':') return false;
    zoned = true;
    offset = (s[at] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 6;
  }
  // Any trailing text, fractional seconds included, rejects the whole string.
  if (at != s.size()) return false;
  const double day = EncodeDate(y, mo, d);
  if (DecodeDateTime(day).Day != d) return false;  // 31.02 rolled over
  local = day + EncodeTime(h, mi, sec);
  return true;
}

}  // namespace

bool ParseRelativePeriod(std::string_view text, TRelativePeriod& period) {
  static constexpr struct {
    std::string_view Name;
    TRelativePeriod Period;
  } kNames[] = {{"today", TRelativePeriod::Today},          {"yesterday", TRelativePeriod::Yesterday},
                {"last-24h", TRelativePeriod::Last24h},     {"this-week", TRelativePeriod::ThisWeek},
                {"last-week", TRelativePeriod::LastWeek},   {"this-month", TRelativePeriod::ThisMonth},
                {"last-month", TRelativePeriod::LastMonth}, {"last-shift", TRelativePeriod::LastShift}};
  for (const auto& n : kNames) {
    if (n.Name == text) {
      period = n.Period;
      return true;
    }
  }
  return false;
}

TLocalInterval ResolveRelativePeriod(double nowUtc, double timeBias, double shiftStart, TRelativePeriod period) {
  // Local minutes are UTC plus the bias, the reverse of the subtraction in ParseClock.
  const std::int64_t now = ToMinutes(nowUtc) + ToMinutes(timeBias);
  // Only the time of day of shiftStart counts; % folds a value rounded up to 1440 back to 0.
  const std::int64_t shift = ToMinutes(shiftStart - std::floor(shiftStart)) % kMinutesPerDay;
  // The shift day holding the current minute, by the calendar day it began on.
  const std::int64_t day = FloorDiv(now - shift, kMinutesPerDay);
  // Example: with the shift at 08:00 (480) and now at 03:00 of day D, now minus shift is D·1440 −
  // 300, so day is D − 1 and Today begins at 08:00 the day before.
  const auto at = [&](std::int64_t d) { return d * kMinutesPerDay + shift; };
  // Day 0 (30.12.1899) was a Saturday: Monday is day 2.
  const std::int64_t monday = day - (((day - 2) % 7) + 7) % 7;

  // end defaults to now, so the periods that hold the current minute end at it.
  std::int64_t begin = 0, end = now;
  switch (period) {
    case TRelativePeriod::Today: begin = at(day); break;
    case TRelativePeriod::Yesterday:
    // LastShift resolves exactly as Yesterday does.
    case TRelativePeriod::LastShift:
      begin = at(day - 1);
      end = at(day);
      break;
    // Not aligned to the shift: it is the 1440 minutes before now.
    case TRelativePeriod::Last24h: begin = now - kMinutesPerDay; break;
    case TRelativePeriod::ThisWeek: begin = at(monday); break;
    case TRelativePeriod::LastWeek:
      begin = at(monday - 7);
      end = at(monday);
      break;
    case TRelativePeriod::ThisMonth: begin = at(MonthStartDay(day, 0)); break;
    case TRelativePeriod::LastMonth:
      begin = at(MonthStartDay(day, 1));
      end = at(MonthStartDay(day, 0));
      break;
  }
  return {ToDays(begin), ToDays(end)};
}

bool ParseClock(std::string_view text, double timeBias, double& nowUtc) {
  double local = 0.0;
  bool zoned = false;
  std::int64_t offset = 0;
  if (ParseIso(text, local, zoned, offset)) {
    // Example: '2010-03-01T08:00+03:00' subtracts 180 minutes, giving 05:00 UTC; without a zone,
    // timeBias is subtracted instead.
    nowUtc = local - (zoned ? ToDays(offset) : timeBias);
    return true;
  }
  if (!TryParseDateTime(text, local)) return false;
  nowUtc = local - timeBias;
  return true;
}

double CurrentUtc() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Seconds since the Unix epoch divided by 86400 give days, which are added to that epoch's day
  // number.
  return kUnixEpochDays + std::chrono::duration<double>(since).count() / 86400.0;
}

}  // namespace vedograf
