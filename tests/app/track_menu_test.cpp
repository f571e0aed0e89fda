// The window's track export: the chosen object over the form's interval, the
// report choices on the form left as they were.

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "app/main_window.h"
#include "app_fixture.h"
#include "fleet.h"

namespace vedograf::app {
namespace {

// The ini selects object 102 only and sets OpenBase=1, so the database opens at start and the
// two-object list fills without a click.
TEST(TrackMenu, ExportsTheChosenObjectAndLeavesTheReportChoices) {
  test::TTempDir dir("vedograf-track-menu");
  jet::TFleetOptions fleet;
  fleet.Objects = 2;
  fleet.Days = 1;
  fleet.Oddities = false;
  jet::WriteFleetDatabase(dir / "fleet.mdb", fleet);
  test::WriteFile(dir / "vedograf.ini", "[Settings]\r\nBaseFileName=" + (dir / "fleet.mdb").string() +
                                            "\r\nSDate=04.03.2024\r\nFDate=05.03.2024\r\nOpenBase=1\r\n"
                                            "[SelectedObjects]\r\nO0=102\r\n");
  test::TBoxAnswerer answerer;
  auto w = test::MakeWindow(dir / "vedograf.ini");
  w->show();
  // The list fills asynchronously; more than one entry shows both objects arrived.
  ASSERT_TRUE(test::WaitFor([&] { return w->ObjectsListBox->count() > 1; }, 30000));
  EXPECT_EQ(w->TrackExportMenuItem->text(), QStringLiteral("&Экспорт трека…"));
  // ExportTracks writes one KML file per chosen object into the tracks folder and returns their
  // paths.
  const auto files = w->ExportTracks(TTrackFormat::Kml, dir / "tracks");
  ASSERT_EQ(files.size(), 1u) << (answerer.Boxes.empty() ? "" : answerer.Boxes.front().Text);
  // The name joins the object number with the SDate to FDate interval, times written as 00-00.
  EXPECT_EQ(files[0].filename().string(), "102 2024-03-04 00-00 - 2024-03-05 00-00.kml");
  std::ifstream in(files[0], std::ios::binary);
  const std::string kml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(kml.find("<name>102"), std::string::npos);
  EXPECT_NE(kml.find("<gx:coord>"), std::string::npos);
  // The export leaves the form's report choice checked and the menu item usable, and shows no box.
  EXPECT_TRUE(w->WayCheckBox->isChecked());
  EXPECT_TRUE(w->TrackExportMenuItem->isEnabled());
  EXPECT_TRUE(answerer.Boxes.empty());
}

}  // namespace
}  // namespace vedograf::app
