/*
 * Works out the offset of local time from UTC in days, from the window's zone controls or from the
 * operating system, formats it as a signed hours and minutes text, and turns the picked start and
 * end into UTC request bounds.
 */
#include "core/time_zone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/day_parts.h"
#include "core/report_params.h"
#include "core/request_params.h"
#include "core/units.h"
#include "core/user_services.h"

namespace vedograf {

double ReadOSTimeBiasAt(std::time_t moment) {
  tzset();
  std::tm local{};
  // tm_gmtoff is seconds east of UTC and includes daylight saving at that moment, the opposite
  // sign of `timezone`.
  if (localtime_r(&moment, &local) != nullptr) {
    return static_cast<double>(local.tm_gmtoff) * kSecondToDays;
  }
  // `timezone` is seconds west of UTC, standard time only.
  return -static_cast<double>(timezone) * kSecondToDays;
}

double ReadOSTimeBias() { return ReadOSTimeBiasAt(std::time(nullptr)); }

double TimeBiasFromControls(const TTimeZoneControls& zone) {
  switch (zone.RadioIndex) {
    case 0: {
      const double sign = zone.SignPlus ? 1.0 : -1.0;
      // Hours 3 with MinutesIndex 2 and SignPlus gives 14 quarter hours, a bias of +3:30.
      return sign * (zone.Hours * 4 + zone.MinutesIndex) * kQuarterHourToDays;
    }
    case 1:
      return ReadOSTimeBias();
    default:
      return 0.0;
  }
}

std::string TimeZoneText(double timeBias) {
  // Adding half a minute before flooring rounds to the nearest minute; a bias of -5.5 hours gives
  // floor(-329.5) = -330, printed as -05:30.
  const long long m = static_cast<long long>(std::floor((timeBias + kHalfMinuteDays) * kDaysToMinutes));
  const long long a = m < 0 ? -m : m;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", m >= 0 ? '+' : '-', a / 60, a % 60);
  return buf;
}

int ReadTimes(const TIntervalInputs& in, IUserServices& services, TRequestParams& req,
              TReportParams& requestParams) {
  const double localStart = PickedMoment(in.StartDate, in.StartTime);
  const double localEnd = PickedMoment(in.EndDate, in.EndTime);
  req.TimeBias = TimeBiasFromControls(in.Zone);
  req.TimeZoneText = TimeZoneText(req.TimeBias);
  requestParams.Begin = req.ToUtc(localStart);
  requestParams.End = req.ToUtc(localEnd);
  // Equal times are refused too; 1 tells the caller the message has already been shown.
  if (requestParams.End > requestParams.Begin) return 0;
  services.ShowError("Конечное время должно быть больше начального");
  return 1;
}

}  // namespace vedograf
