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

namespace markers_detail {
// One pass over the text: four searches restarted the scan at every space
// and every Cyrillic letter, and the worker does this for every row.
template <class C>
std::uint32_t Find(std::basic_string_view<C> text, std::basic_string_view<C> powerUp, std::basic_string_view<C> flash,
                   std::basic_string_view<C> fix3d, std::basic_string_view<C> fresh) {
  std::uint32_t m = 0;
  const auto at = [&text](std::size_t i, std::basic_string_view<C> mark) { return text.substr(i, mark.size()) == mark; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const C c = text[i];
    if (c == powerUp[0]) {
      if (at(i, powerUp)) m |= kMarkPowerUp;
    } else if (c == flash[0]) {
      if (at(i, flash)) m |= kMarkFlash;
    } else if (c == fix3d[0]) {
      if (at(i, fix3d)) m |= kMark3D;
    } else if (c == fresh[0]) {
      if (at(i, fresh)) m |= kMarkFresh;
    }
  }
  return m;
}
}  // namespace markers_detail

inline std::uint32_t TextMarkers(std::string_view text) {
  return markers_detail::Find<char>(text, " PU ", "(FLASH)", "3D", "Свежее");
}

// The same of the UTF-16 units of a text, as the database worker has them.
inline std::uint32_t TextMarkers(std::u16string_view text) {
  return markers_detail::Find<char16_t>(text, u" PU ", u"(FLASH)", u"3D", u"Свежее");
}

inline bool PowerUpOf(std::uint32_t markers, std::int32_t flags) {
  return (markers & kMarkPowerUp) != 0 || ((flags & 2) != 0 && (markers & kMarkFlash) != 0);
}

}  // namespace vedograf
