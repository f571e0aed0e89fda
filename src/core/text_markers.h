#pragma once
// The facts the calculators read from a navigation row's text. They are all a
// navigation row's text is read for, so the log is held (and sent by the
// database worker) as these bits for such rows instead of the text. A header
// of its own with no dependencies: the worker includes it too.

#include <cstdint>
#include <string_view>

namespace vedograf {

inline constexpr std::uint32_t kMarkPowerUp = 1;  // " PU "
inline constexpr std::uint32_t kMarkFlash = 2;    // "(FLASH)": a power-up when FLAGS has the bit of value 2
inline constexpr std::uint32_t kMark3D = 4;       // "3D"
inline constexpr std::uint32_t kMarkFresh = 8;    // "Свежее"
inline constexpr std::uint32_t kMarkAll = 15;

// One pass over the text: four searches restarted the scan at every space
// and every Cyrillic letter, and the worker does this for every row.
inline std::uint32_t TextMarkers(std::string_view text) {
  static constexpr std::string_view kFresh = "Свежее";
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case ' ':
        if (text.substr(i, 4) == " PU ") m |= kMarkPowerUp;
        break;
      case '(':
        if (text.substr(i, 7) == "(FLASH)") m |= kMarkFlash;
        break;
      case '3':
        if (text.substr(i, 2) == "3D") m |= kMark3D;
        break;
      case kFresh[0]:
        if (text.substr(i, kFresh.size()) == kFresh) m |= kMarkFresh;
        break;
      default:
        break;
    }
  }
  return m;
}

inline bool PowerUpOf(std::uint32_t markers, std::int32_t flags) {
  return (markers & kMarkPowerUp) != 0 || ((flags & 2) != 0 && (markers & kMarkFlash) != 0);
}

}  // namespace vedograf
