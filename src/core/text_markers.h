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

inline std::uint32_t TextMarkers(std::string_view text) {
  std::uint32_t m = 0;
  if (text.find(" PU ") != std::string_view::npos) m |= kMarkPowerUp;
  if (text.find("(FLASH)") != std::string_view::npos) m |= kMarkFlash;
  if (text.find("3D") != std::string_view::npos) m |= kMark3D;
  if (text.find("Свежее") != std::string_view::npos) m |= kMarkFresh;
  return m;
}

inline bool PowerUpOf(std::uint32_t markers, std::int32_t flags) {
  return (markers & kMarkPowerUp) != 0 || ((flags & 2) != 0 && (markers & kMarkFlash) != 0);
}

}  // namespace vedograf
