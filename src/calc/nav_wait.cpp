/*
 * Picks the area for an input row, or marks it to wait for the next navigation row's position.
 */
#include "calc/nav_wait.h"

#include "calc/calc_context.h"
#include "calc/obj_report.h"

namespace vedograf {

int TNavWait::AreaAtInput(TCalcContext& ctx, const TRecord& row) {
  if (NextTo(row) && !NavUnusable) return ctx.FindArea(NavLon, NavLat);
  AreaPending = true;
  NavTime = row.Time;
  return kAreaUnknown;
}

}  // namespace vedograf
