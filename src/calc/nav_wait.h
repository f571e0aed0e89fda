#pragma once
// What the discrete and analog input calculators share: an input row carries
// no position, so it borrows one from the navigation rows around it. The
// navigation row just before it counts when it is adjacent in the log and has
// the same time; otherwise the input row waits for the next navigation row.
// Both also let exactly one input row through once their buffer is full, and
// stop after it.

#include <cstdint>
#include <cstdlib>

#include "calc/buffers.h"
#include "core/record.h"

namespace vedograf {

struct TCalcContext;

struct TNavWait {
  double NavLat = 0, NavLon = 0;
  double NavTime = 0;       // latest navigation row, or an input row waiting for its position
  bool NavUnusable = true;  // latest navigation row had no usable fresh position
  bool AreaPending = false;
  std::int32_t Budget = 2;  // rows still allowed once the buffer is full
  std::int32_t LastRecNo = 0;

  // True when `row` stands next to the latest row in the log and has the
  // time kept in NavTime.
  bool NextTo(const TRecord& row) const {
    return std::llabs(static_cast<long long>(LastRecNo) - row.RecNo) == 1 && row.Time == NavTime;
  }

  // Runs `body` for an input row while the budget lasts; `count` is the
  // buffer's fill after it. 1 once the extra row has passed, 0 otherwise.
  template <class Body>
  int InputRow(const TRecord& row, const std::int32_t& count, Body&& body) {
    if (Budget <= 0) return 1;
    if (Budget == 1) {
      Budget = 0;
      LastRecNo = row.RecNo;
      return 0;
    }
    body();
    if (count >= kEventLimit) --Budget;
    LastRecNo = row.RecNo;
    return 0;
  }

  // The area of an input row at `row` when the navigation row before it
  // counts; otherwise kAreaUnknown, and the row waits (AreaPending, NavTime).
  int AreaAtInput(TCalcContext& ctx, const TRecord& row);

  // The navigation step's share of the budget: true when the calculator has
  // stopped.
  bool NavStopped() {
    if (Budget <= 0) return true;
    if (Budget == 1) Budget = 0;
    return false;
  }

  // Keeps the position of a navigation row; true when it is a usable fresh fix.
  bool TakeFix(const TRecord& row) {
    NavLat = row.Lat;
    NavLon = row.Lon;
    NavUnusable = !IsPositionFix(row);
    return !NavUnusable;
  }

  // The navigation row is done: the next input row compares with it.
  void EndNavRow(const TRecord& row) {
    NavTime = row.Time;
    LastRecNo = row.RecNo;
  }
};

// Index of a record the step may write: below the limit and inside the
// buffer (which is absent for an input the run did not choose).
template <class T>
bool Writable(const TArray<T>& buffer, std::int32_t n) {
  return n >= 0 && n < kEventLimit && static_cast<std::size_t>(n) < buffer.size();
}

}  // namespace vedograf
