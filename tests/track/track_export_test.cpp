// The track writer on its own: a file appears only when complete, names and
// areas are escaped for the format, a track too short for a line has no
// geometry, and the waypoints sit where the object was when they began.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "areas/control_point.h"
#include "calc/memory.h"
#include "calc/obj_report.h"
#include "core/record.h"
#include "track/track_export.h"

namespace vedograf {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TrackExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vedograf_track_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    obj.Number = 5;
    obj.Name = "A<&>\"B\"";
    areas.AddPoint(55.0, 37.0, "Склад & двор");
  }
  void TearDown() override { fs::remove_all(dir); }

  TRecord FixAt(double minute, double lat) {
    TRecord r;
    r.Time = 45301.0 + minute / 1440;
    r.Lat = lat;
    r.Lon = 37.0;
    r.Speed = 30.0;
    return r;
  }
  // One stop from minute 2 to minute 5 in the area.
  void AddStop() {
    ASSERT_TRUE(obj.Stops.Reset(TMemory::Default(), 2));
    obj.Stops[0] = TStopRecord{0, FixAt(2, 0).Time, FixAt(5, 0).Time, 0, 0, 0, 0, 0, 0};
    obj.Stops[1] = TStopRecord{};  // the closing movement record
    obj.StopCount = 2;
  }

  fs::path dir;
  TObjReport obj;
  TControlPointList areas;
};

TEST_F(TrackExportTest, FileAppearsWhenCompleteWithEscapedTextsAndWaypointAtTheStop) {
  AddStop();
  TTrackExport track(TTrackFormat::Gpx, dir, false);
  track.BeginObject(obj, 45301.0, 45302.0, 3.0 / 24);
  for (int m = 0; m <= 6; ++m) track.Fix(FixAt(m, 55.0 + 0.01 * m));
  track.Fix(FixAt(6, 56.0));  // not later than the one before: passed over
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing is named before the object ends";
  track.EndObject(obj, &areas);
  ASSERT_EQ(track.Files().size(), 1u);
  EXPECT_EQ(track.Files()[0].filename().string(), "5 2024-01-10 03-00 - 2024-01-11 03-00.gpx");
  const std::string gpx = Slurp(track.Files()[0]);
  EXPECT_NE(gpx.find("<wpt lat=\"55.0200000\" lon=\"37.0000000\"><time>2024-01-10T00:02:00Z</time>"
                     "<name>Остановка 5 A&lt;&amp;&gt;&quot;B&quot;</name>"
                     "<desc>Остановка 0:03:00, Склад &amp; двор</desc><type>stop</type></wpt>"),
            std::string::npos)
      << gpx;
  EXPECT_EQ(gpx.find("56.0"), std::string::npos);
  EXPECT_EQ(gpx.find("<wpt", gpx.find("<trk>")), std::string::npos) << "every waypoint before the tracks";
}

TEST_F(TrackExportTest, SingleGeoJsonWithAOneFixObjectAndNoPointsIsValidJson) {
  TTrackExport track(TTrackFormat::GeoJson, dir, true);
  track.BeginObject(obj, 45301.0, 45302.0, 0.0);
  track.Fix(FixAt(0, 55.0));
  track.EndObject(obj, nullptr);
  obj.Number = 6;
  track.BeginObject(obj, 45301.5, 45303.0, 0.0);
  EXPECT_TRUE(fs::is_empty(dir));
  track.Finish();  // an object still open: the file stays unnamed
  EXPECT_TRUE(track.Files().empty());
  track.Fix(FixAt(1, 55.0));
  track.Fix(FixAt(2, 55.1));
  track.EndObject(obj, nullptr);
  track.Finish();
  ASSERT_EQ(track.Files().size(), 1u);
  EXPECT_EQ(track.Files()[0].filename().string(), "Треки 2024-01-10 00-00 - 2024-01-12 00-00.geojson");
  std::ofstream(dir / "check.py") << "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                     "print([(f['properties']['object'], f['geometry'] and f['geometry']['type'])"
                                     " for f in d['features']])\n";
  const std::string command = "/usr/bin/python3 '" + (dir / "check.py").string() + "' '" +
                              track.Files()[0].string() + "' >'" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Slurp(dir / "out.txt"), "[(5, None), (6, 'LineString')]\n");
}

}  // namespace
}  // namespace vedograf
