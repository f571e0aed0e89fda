/*
 * Tests a row's text for markers and decodes one log row into a TRecord. A navigation row fills
 * position, speed and marker flags; an input row fills only its text.
 */
#include "core/record.h"

#include <cmath>

#include "core/row_source.h"
#include "core/text_markers.h"

namespace vedograf {

bool IsUsablePosition(double lat, double lon) {
  // For example, 0,0 is rejected, 90,-180 is accepted and 90.5,10 is rejected.
  return (lat != 0.0 || lon != 0.0) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0;
}

bool HasPowerUpMarker(const std::string& text, std::int32_t flags) {
  if (text.find(" PU ") != std::string::npos) return true;
  // " PU " must have its spaces. "(FLASH)" counts only when FLAGS bit 2 is set.
  return (flags & 2) != 0 && text.find("(FLASH)") != std::string::npos;
}

bool HasFix3DMarker(const std::string& text) { return text.find("3D") != std::string::npos; }

bool HasFreshMarker(const std::string& text) {
  return text.find("Свежее") != std::string::npos;
}

std::uint32_t IRowSource::Markers(int column) const {
  // One buffer per thread, reused across calls, so each cursor's thread keeps its own buffer.
  thread_local std::string text;
  AsText(column, text);
  return TextMarkers(text);
}

bool DecodeRow(const IRowSource& rows, bool inputFlag, TRecord& rec) {
  rec.Time = rows.AsDateTime(kColTime);
  rec.RecNo = rows.AsInteger(kColRecNo);
  const std::int32_t flags = rows.AsInteger(kColFlags);
  // With inputFlag set, FLAGS 4, 8 or 12 make a navigation row and FLAGS 0 makes an input row.
  const bool navigation = !inputFlag || (flags & 12) != 0;
  if (navigation) {
    rec.Lon = rows.AsDouble(kColLon);
    rec.Lat = rows.AsDouble(kColLat);
    rec.Speed = rows.AsDouble(kColSpeed);
    const std::uint32_t markers = rows.Markers(kColText);
    rec.PowerUp = PowerUpOf(markers, flags);
    rec.Fix3D = (markers & kMark3D) != 0;
    rec.Fresh = (markers & kMarkFresh) != 0;
    rec.Text.clear();
  } else {
    rows.AsText(kColText, rec.Text);
    rec.Lat = 0.0;
    rec.Lon = 0.0;
  }
  return navigation;
}

}  // namespace vedograf
