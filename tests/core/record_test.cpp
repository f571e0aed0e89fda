/*
 * Tests the record layer over an in-memory row source: the position check, the text markers, the
 * decoding of one row into a TRecord and the lookup of per-object report parameters. DecodeRow
 * reads whichever row the source is on after First or Next, returns true for a navigation row and
 * writes into the same TRecord on every call, so any field it does not set keeps the value from an
 * earlier row.
 */
#include "core/record.h"

#include <gtest/gtest.h>

#include "core/report_params.h"
#include "core/text_markers.h"
#include "support/memory_row_source.h"

namespace vedograf {
namespace {

using test::TLogRow;
using test::TMemoryRowSource;

// Bounds of ±90 and ±180 are inclusive; zero in one coordinate is accepted, but zero in both, or a
// NaN, is refused.
TEST(Record, UsablePosition) {
  EXPECT_TRUE(IsUsablePosition(90.0, -180.0));
  EXPECT_TRUE(IsUsablePosition(-90.0, 180.0));
  EXPECT_TRUE(IsUsablePosition(0.0, 10.0));
  EXPECT_TRUE(IsUsablePosition(10.0, 0.0));
  EXPECT_FALSE(IsUsablePosition(0.0, 0.0));
  EXPECT_FALSE(IsUsablePosition(90.000001, 10.0));
  EXPECT_FALSE(IsUsablePosition(10.0, -180.000001));
  EXPECT_FALSE(IsUsablePosition(std::numeric_limits<double>::quiet_NaN(), 10.0));
}

// " PU " needs a space on each side, so it fails at the very start of the text; "(FLASH)" counts
// only with FLAGS 14, not 12, and is case sensitive.
TEST(Record, Markers) {
  EXPECT_TRUE(HasPowerUpMarker("x PU y", 12));
  EXPECT_FALSE(HasPowerUpMarker("xPU y", 12));
  EXPECT_FALSE(HasPowerUpMarker("x PUy", 12));
  EXPECT_FALSE(HasPowerUpMarker("PU at start", 12));
  EXPECT_FALSE(HasPowerUpMarker("a (FLASH) b", 12));
  EXPECT_TRUE(HasPowerUpMarker("a (FLASH) b", 14));
  EXPECT_FALSE(HasPowerUpMarker("a (flash) b", 14));
  EXPECT_TRUE(HasFix3DMarker("abc3Dxyz"));
  EXPECT_FALSE(HasFix3DMarker("3d"));
  EXPECT_TRUE(HasFreshMarker("Данные: Свежее 3D"));
  EXPECT_FALSE(HasFreshMarker("свежее"));
}

TEST(Record, DecodeNavigationAndInputRows) {
  // As the checks below read them, the fields are record number, a second integer, text, time,
  // FLAGS, longitude, latitude and speed.
  TMemoryRowSource rows({
      TLogRow{7, 1, "Свежее 3D PU ", 45000.5, 12, 37.5, 55.5, 42.0},
      TLogRow{8, 1, "Входы: 10100", 45000.6, 0, 99.0, 99.0, 99.0},
      TLogRow{9, 1, "Свежее", 45000.7, 4, 1.0, 2.0, 3.0},
      TLogRow{10, 1, "(FLASH)", 45000.8, 2, 1.0, 2.0, 3.0},
  });
  rows.First();
  TRecord rec;
  ASSERT_TRUE(DecodeRow(rows, true, rec));
  EXPECT_EQ(rec.RecNo, 7);
  EXPECT_EQ(rec.Time, 45000.5);
  EXPECT_EQ(rec.Lat, 55.5);
  EXPECT_EQ(rec.Lon, 37.5);
  EXPECT_EQ(rec.Speed, 42.0);
  EXPECT_TRUE(rec.PowerUp && rec.Fix3D && rec.Fresh);

  rows.Next();
  // FLAGS 0 with the input report on is an input row: false is returned, the text is kept and the
  // position is zeroed.
  EXPECT_FALSE(DecodeRow(rows, true, rec));
  EXPECT_EQ(rec.RecNo, 8);
  EXPECT_EQ(rec.Text, "Входы: 10100");
  EXPECT_EQ(rec.Lat, 0.0);
  EXPECT_EQ(rec.Lon, 0.0);
  // Speed and markers are left from the previous navigation row.
  EXPECT_EQ(rec.Speed, 42.0);
  EXPECT_TRUE(rec.Fresh);

  rows.Next();
  EXPECT_TRUE(DecodeRow(rows, true, rec));  // FLAGS 4 alone is navigation
  EXPECT_FALSE(rec.PowerUp);
  EXPECT_FALSE(rec.Fix3D);

  rows.Next();
  // The same row is decoded twice without Next, once with the input report on and once with it
  // off.
  EXPECT_FALSE(DecodeRow(rows, true, rec));  // FLAGS 2 is an input row
  // Without an input report every row is a navigation row.
  EXPECT_TRUE(DecodeRow(rows, false, rec));
  EXPECT_TRUE(rec.PowerUp);  // "(FLASH)" with the bit of value 2
  EXPECT_EQ(rec.Lat, 2.0);
  EXPECT_EQ(rec.Text, "");  // a navigation row is read for its markers alone
}

// A source holding a navigation row as its markers alone: DecodeRow asks for
// them and never for the text.
TEST(Record, DecodeReadsMarkersNotText) {
  // AsText returns a text that would set all three markers, so the Fix3D check below fails if
  // DecodeRow reads the text instead of Markers.
  struct TMarkersOnly : TMemoryRowSource {
    using TMemoryRowSource::TMemoryRowSource;
    void AsText(int, std::string& out) const override { out = "Свежее 3D PU "; }
    std::uint32_t Markers(int) const override { return kMarkFlash | kMarkFresh; }
  };
  TMarkersOnly rows({TLogRow{1, 1, "", 45000.5, 14, 37.5, 55.5, 1.0}});
  rows.First();
  TRecord rec;
  ASSERT_TRUE(DecodeRow(rows, true, rec));
  EXPECT_TRUE(rec.PowerUp);  // FLASH with FLAGS 14
  EXPECT_TRUE(rec.Fresh);
  EXPECT_FALSE(rec.Fix3D);
  // The bitmask helpers must agree with the string tests on edge texts, such as "x PU" with no
  // trailing space or "(FLASH" cut short.
  for (const char* text : {"", "x PU y", "(FLASH) 3D Свежее", "3D", "x PU", "Свеже 3", "(FLASH", "a PU b(FLASH)Свежее"}) {
    const std::uint32_t m = TextMarkers(text);
    EXPECT_EQ(PowerUpOf(m, 14), HasPowerUpMarker(text, 14)) << text;
    EXPECT_EQ(PowerUpOf(m, 12), HasPowerUpMarker(text, 12)) << text;
    EXPECT_EQ((m & kMark3D) != 0, HasFix3DMarker(text)) << text;
    EXPECT_EQ((m & kMarkFresh) != 0, HasFreshMarker(text)) << text;
  }
}

// On a miss the function returns false and leaves out unchanged; on a hit it copies the first
// entry for that number, so Begin is 10.0, not 30.0.
TEST(PersonalParams, FirstEntryWins) {
  TReportParams out{0, 1.0, 2.0};
  EXPECT_FALSE(GetPersonalParams({}, 5, out));
  EXPECT_EQ(out.Begin, 1.0);
  const TPersonalParams list{{5, 10.0, 11.0}, {9, 20.0, 21.0}, {5, 30.0, 31.0}};
  ASSERT_TRUE(GetPersonalParams(list, 5, out));
  EXPECT_EQ(out.ObjNum, 5);
  EXPECT_EQ(out.Begin, 10.0);
  EXPECT_FALSE(GetPersonalParams(list, 6, out));
  EXPECT_EQ(out.Begin, 10.0);
}

}  // namespace
}  // namespace vedograf
