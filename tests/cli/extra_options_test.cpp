// The optional extras of the headless command end to end: relative periods,
// track files read back by readers we did not write, workbook name
// templates, and a run started the way a timer starts it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps the string in single quotes for the shell. Each embedded quote becomes '\'' (close,
// escaped quote, reopen), so paths with spaces or Cyrillic names stay one word.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// True when the command exits 0. Its output is discarded; tests use it to probe for tools before
// skipping.
bool Have(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct TRun {
  // -1 stands for a shell that did not exit normally.
  int Status = -1;
  std::string Out, Err;
};

// Two vehicles from 10.01.2024 08:00 UTC, a fix a minute along a meridian:
// object 7 moves 10 minutes at 66.7 km/h, stands 10 minutes, moves 5 more;
// object 9 moves 6 minutes at 120 km/h.
std::string Fleet() {
  std::ostringstream tsv;
  // Rows for the database builder: "A" rows name the objects, and "L" rows are fixes with a record
  // number, object and time in days. Precision 17 keeps those times exact to the double.
  tsv.precision(17);
  tsv << "A\t7\tСевер\nA\t9\tЮг\n";
  int rec = 1;
  // minute is 1/1440 of a day, and 8.0 / 24 adds eight hours to the day count.
  const double t0 = 45301.0 + 8.0 / 24, minute = 1.0 / 1440;
  auto nav = [&](int object, double t, double lat, double speed) {
    tsv << "L\t" << rec++ << "\t" << object << "\t" << t << "\t12\t37.0\t" << lat << "\t" << speed
        << "\tНавигация: Свежее 3D, спутников 8\n";
  };
  // Object 7 gets 11 + 10 + 5 = 26 fixes: ten 0.01° legs north, ten standing minutes, then five
  // more legs.
  for (int i = 0; i <= 10; ++i) nav(7, t0 + i * minute, 55.0 + 0.01 * i, 66.7);
  for (int j = 1; j <= 10; ++j) nav(7, t0 + (10 + j) * minute, 55.1, 0.0);
  for (int i = 1; i <= 5; ++i) nav(7, t0 + (20 + i) * minute, 55.1 + 0.01 * i, 66.7);
  // Object 9 gets seven fixes 0.02° apart; 26 + 7 = 33 points in all.
  for (int i = 0; i <= 6; ++i) nav(9, t0 + i * minute, 50.0 + 0.02 * i, 120.0);
  return tsv.str();
}

class ExtraOptionsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The directory name holds the pid and the test name, so concurrent runs do not share files.
    // Any leftover is removed first.
    dir = fs::temp_directory_path() / ("vedograf_extra_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteFile("rows.tsv", Fleet());
    // Every test starts from the same f.mdb, built from rows.tsv by the built tool.
    EXPECT_EQ(Run(Quote(VEDOGRAF_MKDB_PATH) + " " + Quote(Path("f.mdb")) + " <" + Quote(Path("rows.tsv"))).Status, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  TRun Run(const std::string& command) {
    // stdout and stderr go to files in dir that each run overwrites and then reads back.
    const std::string line =
        command + " >" + Quote((dir / "out.txt").string()) + " 2>" + Quote((dir / "err.txt").string());
    const int raw = std::system(line.c_str());
    TRun r;
    // WEXITSTATUS is read only when the shell exited normally.
    r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.Out = Slurp(dir / "out.txt");
    r.Err = Slurp(dir / "err.txt");
    return r;
  }
  // The command over f.mdb with the settings `ini`.
  TRun Report(const std::string& ini, const std::string& args) {
    // s.ini is rewritten on every call, so settings apply only to this run.
    WriteFile("s.ini", ini);
    return Run(Quote(VEDOGRAF_REPORT_PATH) + " --settings " + Quote(Path("s.ini")) + " --db " + Quote(Path("f.mdb")) +
               " " + args);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void WriteFile(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  std::string Python(const std::string& script, const std::string& arg) {
    // The script's exit status must be 0; its stdout is the result.
    WriteFile("check.py", script);
    const TRun r = Run("/usr/bin/python3 " + Quote(Path("check.py")) + " " + Quote(arg));
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Out;
  }

  fs::path dir;
};

// The route sheet's distance, km, of a workbook.
constexpr const char* kRouteKm = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
row = [c for c in next(wb['Путевые параметры'].iter_rows(min_row=7, max_row=7, values_only=True)) if c is not None]
print('%.3f' % (row[3] or 0))
)";

TEST_F(ExtraOptionsTest, PeriodResolvesInTheSettingsZoneAndShift) {
  // UTC+3, days from 12:00: the fixes (11:00..11:25 local on 10.01) belong
  // to the shift day that began at 12:00 on 09.01.
  const std::string ini =
      "[Settings]\nTimeType=0\nTimeZone=12\nDaysShift=01.01.2001 12:00:00\n[SelectedObjects]\nO0=7\n";
  // Each of these must fail with status 1: --period together with --from, an unknown period name,
  // and --now without a period.
  EXPECT_EQ(Report(ini, "--period yesterday --from \"10.01.2024 00:00\"").Status, 1);
  EXPECT_EQ(Report(ini, "--period fortnight").Status, 1);
  EXPECT_EQ(Report(ini, "--now \"11.01.2024 11:00\"").Status, 1);
  if (!Have("/usr/bin/python3 -c 'import openpyxl'")) GTEST_SKIP() << "python3-openpyxl is not installed";
  // At one minute before the 12:00 local shift start, yesterday is the shift day that holds the
  // fixes: 16.679 km. 09:00 UTC is 12:00 at UTC+3, one shift later, so yesterday holds no fixes
  // and gives 0.
  for (const auto& [now, km] : {std::pair{"11.01.2024 11:59", "16.679"}, std::pair{"2024-01-11T09:00Z", "0.000"}}) {
    const TRun r = Report(ini, "--period yesterday --objects 7 --now " + Quote(now) + " --out " + Quote(Path(now)));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The first output line is the workbook path, which is handed to the script.
    EXPECT_EQ(Python(kRouteKm, r.Out.substr(0, r.Out.find('\n'))), std::string(km) + "\n") << now;
  }
}

// Track points and waypoints gpsbabel finds in a GPX or KML file, "t w".
std::string BabelCounts(ExtraOptionsTest& t, const fs::path& file) {
  // Any other extension is read as KML.
  const std::string format = file.extension() == ".gpx" ? "gpx" : "kml";
  // Each kind alone: -t makes unicsv write track points, the others dropped.
  auto count = [&](const char* options) {
    // Counts unicsv data lines after the header, keeping only the count line.
    const TRun r = t.Run("gpsbabel " + std::string(options) + " -i " + format + " -f " + Quote(file.string()) +
                         " -o unicsv -F - | tail -n +2 | wc -l");
    return r.Out.substr(0, r.Out.find('\n'));
  };
  // The file must also be well-formed XML.
  EXPECT_EQ(t.Run("xmllint --noout " + Quote(file.string())).Status, 0) << file;
  // The result reads "tracks waypoints", e.g. "26 1".
  return count("-t -x nuketypes,waypoints,routes") + " " + count("-x nuketypes,tracks,routes");
}

// Asserts the GeoJSON shape and equal lengths of times, coordinates and speeds. It prints the line
// count, their points, the point count and the sorted point kinds, e.g. "2 33 2 speed,stop".
constexpr const char* kGeoJsonCounts = R"(
import sys, json
d = json.load(open(sys.argv[1]))
assert d['type'] == 'FeatureCollection'
lines = [f for f in d['features'] if f['geometry']['type'] == 'LineString']
points = [f for f in d['features'] if f['geometry']['type'] == 'Point']
assert len(lines) + len(points) == len(d['features'])
for f in lines: assert len(f['properties']['times']) == len(f['geometry']['coordinates']) == len(f['properties']['speeds_kmh'])
print(len(lines), sum(len(f['geometry']['coordinates']) for f in lines), len(points),
      ','.join(sorted(f['properties']['kind'] for f in points)))
)";

TEST_F(ExtraOptionsTest, TracksReadBackByOtherReaders) {
  if (!Have("command -v gpsbabel") || !Have("command -v xmllint")) GTEST_SKIP() << "gpsbabel or xmllint missing";
  // Stops of two minutes or more; excesses over 100 km/h: object 7 has the
  // one stop, object 9 the one excess.
  const std::string ini = "[Settings]\nSDate=10.01.2024\nFDate=11.01.2024\nTimeType=2\nMinStopTime=120\n"
                          "SpeedThres=100\n";
  // Each format is run three ways: one file per object, one file for all objects, and a repeat
  // that must pick a new name.
  for (const char* format : {"gpx", "kml", "geojson"}) {
    const fs::path out = dir / format;
    TRun r = Report(ini, std::string("--objects 7,9 --track ") + format + " --out " + Quote(out.string()));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Names are the object, then the period's from and to, then the format as extension.
    const fs::path seven = out / ("7 2024-01-10 00-00 - 2024-01-11 00-00." + std::string(format));
    const fs::path nine = out / ("9 2024-01-10 00-00 - 2024-01-11 00-00." + std::string(format));
    EXPECT_EQ(r.Out, seven.string() + "\n" + nine.string() + "\n");
    // Kept to show that the third run leaves the file untouched.
    const std::string before = Slurp(seven);
    r = Report(ini, std::string("--objects 7,9 --track ") + format + " --track-single --out " + Quote(out.string()));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const fs::path single = r.Out.substr(0, r.Out.find('\n'));
    EXPECT_EQ(single.filename().string(), "Треки 2024-01-10 00-00 - 2024-01-11 00-00." + std::string(format));
    // A second run never replaces the first one's files.
    r = Report(ini, std::string("--objects 7 --track ") + format + " --out " + Quote(out.string()));
    // The clash adds " (2)" before the extension.
    EXPECT_EQ(r.Out, (out / ("7 2024-01-10 00-00 - 2024-01-11 00-00 (2)." + std::string(format))).string() + "\n");
    EXPECT_EQ(Slurp(seven), before);

    if (std::string(format) == "geojson") {
      // Object 7 gives one line of 26 points and a stop point, object 9 seven points and a speed
      // point, and the single file has both.
      EXPECT_EQ(Python(kGeoJsonCounts, seven), "1 26 1 stop\n");
      EXPECT_EQ(Python(kGeoJsonCounts, nine), "1 7 1 speed\n");
      EXPECT_EQ(Python(kGeoJsonCounts, single), "2 33 2 speed,stop\n");
    } else {
      EXPECT_EQ(BabelCounts(*this, seven), "26 1") << format;
      EXPECT_EQ(BabelCounts(*this, nine), "7 1") << format;
      EXPECT_EQ(BabelCounts(*this, single), "33 2") << format;
    }
  }
  // An unknown track format fails with status 1.
  EXPECT_EQ(Report(ini, "--track svg").Status, 1);
}

TEST_F(ExtraOptionsTest, NameTemplateGivesOneWorkbookPerObjectAndNeverReplaces) {
  const std::string ini = "[Settings]\nSDate=10.01.2024\nFDate=11.01.2024\nTimeType=2\n";
  const std::string out = " --out " + Quote(Path("out"));
  // The template "x{day}" must be refused with status 1.
  EXPECT_EQ(Report(ini, "--objects 7 --name 'x{day}'" + out).Status, 1);
  // {object} and {from} give one workbook per object, and .xlsx is appended.
  TRun r = Report(ini, "--objects 7,9 --name 'Рейс {object} {from}'" + out);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Path("out/Рейс 7 2024-01-10 00-00.xlsx") + "\n" + Path("out/Рейс 9 2024-01-10 00-00.xlsx") + "\n");
  // Without {object}, one workbook covers both objects, and a given .xlsx is not doubled.
  r = Report(ini, "--objects 7,9 --period yesterday --now '2024-01-11T00:10Z' --name 'Все {from} - {to}.xlsx'" + out);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, Path("out/Все 2024-01-10 00-00 - 2024-01-11 00-00.xlsx") + "\n");
  // The repeat name gets " (2)".
  r = Report(ini, "--objects 7 --name 'Рейс {object} {from}'" + out);
  EXPECT_EQ(r.Out, Path("out/Рейс 7 2024-01-10 00-00 (2).xlsx") + "\n");
}

TEST_F(ExtraOptionsTest, TimerServiceLineWritesTheWorkbookWithoutDisplayOrTerminal) {
  // The service's own command line, with the built program and a home of
  // the test's: the window's settings file there names the database.
  const std::string service = Slurp(fs::path(VEDOGRAF_SOURCE_DIR) / "docs/examples/vedograf-report.service");
  const std::size_t at = service.find("\nExecStart=");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of "\nExecStart=", so the command starts there and runs to the next newline.
  std::string line = service.substr(at + 11, service.find('\n', at + 1) - at - 11);
  const fs::path home = dir / "home";
  auto replace = [&](const std::string& from, const std::string& to) {
    // Every occurrence is replaced. %h is the systemd specifier for the user's home directory.
    for (std::size_t p; (p = line.find(from)) != std::string::npos;) line.replace(p, from.size(), to);
  };
  replace("/usr/bin/vedograf-report", VEDOGRAF_REPORT_PATH);
  replace("%h", home.string());
  fs::create_directories(home / ".config/vedograf");
  // The window's settings name the database and object 7, so the service line needs no more
  // arguments.
  std::ofstream(home / ".config/vedograf/vedograf.ini")
      << "[Settings]\nBaseFileName=" << Path("f.mdb") << "\nTimeType=2\n[SelectedObjects]\nO0=7\n";
  // env -i clears the environment down to HOME and PATH, with no DISPLAY. setsid -w runs the
  // command without a controlling terminal and waits for its status, and stdin comes from
  // /dev/null.
  const TRun r = Run("env -i HOME=" + Quote(home.string()) + " PATH=/usr/bin:/bin setsid -w " + line + " </dev/null");
  ASSERT_EQ(r.Status, 0) << line << "\n" << r.Err;
  const fs::path book = r.Out.substr(0, r.Out.find('\n'));
  // The service line's output lands under the Vedograf directory of the test's home.
  EXPECT_EQ(book.parent_path(), home / "Vedograf");
  EXPECT_TRUE(fs::is_regular_file(book)) << book;
}

}  // namespace
