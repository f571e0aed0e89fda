#pragma once
// The window keeps a moment in two pickers: the date picker's day and the
// time picker's time of day, the other part of each being ignored. The
// settings file, the job file, the interval reader and the command line all
// split and join moments the same way.

#include <cmath>

namespace vedograf {

inline double WholeDay(double v) { return std::floor(v); }
inline double TimeOfDay(double v) { return v - std::floor(v); }

// The moment a date picker and a time picker show together.
inline double PickedMoment(double datePicker, double timePicker) {
  return WholeDay(datePicker) + TimeOfDay(timePicker);
}

// Shows `moment` in the two pickers; the time picker keeps its own day.
inline void PickMoment(double moment, double& datePicker, double& timePicker) {
  datePicker = WholeDay(moment);
  timePicker = WholeDay(timePicker) + TimeOfDay(moment);
}

}  // namespace vedograf
