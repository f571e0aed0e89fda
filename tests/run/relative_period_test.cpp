// Relative periods at the boundaries where they go wrong: the turn of a
// month and a year, the minute a shift begins, and a zone on either side of
// UTC, where the same instant is a different local day.

#include <gtest/gtest.h>

#include <string>

#include "core/datetime.h"
#include "run/relative_period.h"

namespace vedograf {
namespace {

constexpr double kHour = 1.0 / 24;
const double kMoscow = 3 * kHour, kNewYork = -5 * kHour;

// Resolves at a local clock reading and prints the interval.
std::string At(const char* localNow, double bias, double shiftHours, const char* period) {
  double now = 0.0;
  TRelativePeriod p{};
  EXPECT_TRUE(ParseClock(localNow, bias, now)) << localNow;
  EXPECT_TRUE(ParseRelativePeriod(period, p)) << period;
  const TLocalInterval i = ResolveRelativePeriod(now, bias, shiftHours * kHour, p);
  return FormatDateTime("dd.mm.yyyy hh:nn", i.Begin) + " - " + FormatDateTime("dd.mm.yyyy hh:nn", i.End);
}

TEST(RelativePeriod, CalendarPeriodsAcrossTheTurnOfTheYear) {
  // 01.01.2025 was a Wednesday.
  const char* now = "01.01.2025 00:30";
  EXPECT_EQ(At(now, kMoscow, 0, "today"), "01.01.2025 00:00 - 01.01.2025 00:30");
  EXPECT_EQ(At(now, kMoscow, 0, "yesterday"), "31.12.2024 00:00 - 01.01.2025 00:00");
  EXPECT_EQ(At(now, kMoscow, 0, "last-24h"), "31.12.2024 00:30 - 01.01.2025 00:30");
  EXPECT_EQ(At(now, kMoscow, 0, "this-week"), "30.12.2024 00:00 - 01.01.2025 00:30");
  EXPECT_EQ(At(now, kMoscow, 0, "last-week"), "23.12.2024 00:00 - 30.12.2024 00:00");
  EXPECT_EQ(At(now, kMoscow, 0, "this-month"), "01.01.2025 00:00 - 01.01.2025 00:30");
  EXPECT_EQ(At(now, kMoscow, 0, "last-month"), "01.12.2024 00:00 - 01.01.2025 00:00");
  // A Monday is the first day of its own week; a Sunday the last of it.
  EXPECT_EQ(At("03.03.2025 00:00", kMoscow, 0, "this-week"), "03.03.2025 00:00 - 03.03.2025 00:00");
  EXPECT_EQ(At("09.03.2025 23:59", kMoscow, 0, "last-week"), "24.02.2025 00:00 - 03.03.2025 00:00");
  // Last month of a leap-year March.
  EXPECT_EQ(At("01.03.2024 12:00", kMoscow, 0, "last-month"), "01.02.2024 00:00 - 01.03.2024 00:00");
}

TEST(RelativePeriod, ShiftStartMovesEveryDayBoundary) {
  // At 07:59 on the 1st of a year the shift day that began at 08:00 on 31.12
  // is still running: it is "today", and the month is still December.
  const char* before = "01.01.2025 07:59";
  EXPECT_EQ(At(before, kMoscow, 8, "today"), "31.12.2024 08:00 - 01.01.2025 07:59");
  EXPECT_EQ(At(before, kMoscow, 8, "last-shift"), "30.12.2024 08:00 - 31.12.2024 08:00");
  EXPECT_EQ(At(before, kMoscow, 8, "this-month"), "01.12.2024 08:00 - 01.01.2025 07:59");
  EXPECT_EQ(At(before, kMoscow, 8, "last-month"), "01.11.2024 08:00 - 01.12.2024 08:00");
  // A minute later the new shift, month and year have begun.
  const char* after = "01.01.2025 08:00";
  EXPECT_EQ(At(after, kMoscow, 8, "today"), "01.01.2025 08:00 - 01.01.2025 08:00");
  EXPECT_EQ(At(after, kMoscow, 8, "yesterday"), "31.12.2024 08:00 - 01.01.2025 08:00");
  EXPECT_EQ(At(after, kMoscow, 8, "last-shift"), "31.12.2024 08:00 - 01.01.2025 08:00");
  EXPECT_EQ(At(after, kMoscow, 8, "last-month"), "01.12.2024 08:00 - 01.01.2025 08:00");
  // Monday before the shift starts still belongs to the week before.
  EXPECT_EQ(At("03.03.2025 07:30", kMoscow, 8, "this-week"), "24.02.2025 08:00 - 03.03.2025 07:30");
}

TEST(RelativePeriod, SameInstantIsADifferentDayInEachZone) {
  // 01.03.2025 02:00 UTC: 05:00 on the 1st in Moscow, 21:00 on 28.02 in New York.
  double now = 0.0;
  ASSERT_TRUE(ParseClock("2025-03-01T02:00Z", kMoscow, now));
  const auto print = [](TLocalInterval i) {
    return FormatDateTime("dd.mm.yyyy hh:nn", i.Begin) + " - " + FormatDateTime("dd.mm.yyyy hh:nn", i.End);
  };
  EXPECT_EQ(print(ResolveRelativePeriod(now, kMoscow, 0, TRelativePeriod::Yesterday)),
            "28.02.2025 00:00 - 01.03.2025 00:00");
  EXPECT_EQ(print(ResolveRelativePeriod(now, kNewYork, 0, TRelativePeriod::Yesterday)),
            "27.02.2025 00:00 - 28.02.2025 00:00");
  EXPECT_EQ(print(ResolveRelativePeriod(now, kMoscow, 0, TRelativePeriod::LastMonth)),
            "01.02.2025 00:00 - 01.03.2025 00:00");
  EXPECT_EQ(print(ResolveRelativePeriod(now, kNewYork, 0, TRelativePeriod::LastMonth)),
            "01.01.2025 00:00 - 01.02.2025 00:00");
  // An offset written in the clock wins over the report's zone; a bare ISO
  // time and the dotted form are local.
  double a = 0.0, b = 0.0, c = 0.0;
  ASSERT_TRUE(ParseClock("2025-03-01T05:00+03:00", kNewYork, a));
  ASSERT_TRUE(ParseClock("2025-02-28T21:00", kNewYork, b));
  ASSERT_TRUE(ParseClock("28.02.2025 21:00", kNewYork, c));
  EXPECT_NEAR(a, now, 1e-9);
  EXPECT_NEAR(b, now, 1e-9);
  EXPECT_NEAR(c, now, 1e-9);
}

TEST(RelativePeriod, RejectsWhatItCannotRead) {
  TRelativePeriod p{};
  double t = 0.0;
  for (const char* bad : {"", "Today", "last-year", "yesterday "}) EXPECT_FALSE(ParseRelativePeriod(bad, p)) << bad;
  for (const char* bad : {"", "2025-02-30T10:00", "2025-03-01T24:00", "2025-03-01T10:00+3", "2025-03-01T10:00Zx",
                          "32.01.2025 10:00", "now"}) {
    EXPECT_FALSE(ParseClock(bad, 0.0, t)) << bad;
  }
}

}  // namespace
}  // namespace vedograf
