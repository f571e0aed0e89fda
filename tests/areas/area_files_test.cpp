/*
 * Exercises the two area-file readers, OpenKLVCPoints for .mrk lines and OpenZNTCPoints for
 * TAB-separated .obj lines, and OpenCPoints, which picks one of them by extension. Each test
 * writes bytes into a fresh temporary folder through Write, runs a reader against the shared ui,
 * which hands out queued answers and records every message, and checks the returned code, what was
 * shown and what list holds. The codes seen are 0 for a read, 1 when the file cannot be opened, 2
 * at a size bound and 4 when a build fault is answered No. Prefill puts one known area in list so
 * a test can see whether a failing reader left it alone.
 */
#include "areas/area_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "areas/area_lookup.h"
#include "areas/control_point.h"
#include "core/units.h"
#include "support/test_services.h"

namespace vedograf {
namespace {

using test::TShown;
using test::TTestServices;

constexpr const char* kOpenError = "Ошибка открытия файла";
constexpr const char* kNoMemory = "Недостаточно памяти для открытия\r\nфайла с контрольными районами";

class AreaFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of pattern; a null
  // result means no folder was made and the test stops here.
  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "areasXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Owner rights go back onto the folder and errors land in ec rather than throw, so cleanup
    // after a test that locked a file cannot fail the run.
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps every byte, CR included, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A list with one area in it, to see whether a reader left it alone.
  static void Prefill(TControlPointList& list) {
    list.Clear();
    list.AddPoint(1, 2, "Прежний")->Radius = 10;
  }

  std::filesystem::path dir_;
  // Fresh for each test: ui collects what was shown and hands out queued answers, and list
  // receives each reader's result.
  TTestServices ui;
  TControlPointList list;
};

// Areas keep latitude and longitude in radians; this turns them back into degrees to compare with
// the file's figures.
double Deg(double rad) { return rad / kDegToRad; }

// ---- .mrk ----------------------------------------------------------------

TEST_F(AreaFiles, MrkPointsBecomeCirclesAndPolygons) {
  // Records are a number, latitude, longitude, a colon and the name; an (N#) suffix makes a
  // numbered polygon part and (R#) a circle radius. After Gate, every line but Glued is skipped:
  // no figures, one coordinate, no colon, decimal commas.
  const std::string path = Write("a.mrk",
                                 "1 55.75 37.61 :Depot\r\n"
                                 "2 55.7600 37.6200 :Yard(N2)\r\n"
                                 "  3\t55.76 37.63:Yard(N3)\n"
                                 "4 55.75 37.62 :Yard(N1)\r\n"
                                 "5 55.80 37.70 :Gate (R50)\r\n"
                                 "no numbers :Skipped\r\n"
                                 "6 55.80 :Skipped\r\n"
                                 "7 55.80 37.70 no colon\r\n"
                                 "8 55,80 37,70 :Comma\r\n"
                                 "12.5 3 :Glued\r\n"
                                 "\r\n");
  ASSERT_EQ(OpenKLVCPoints(path, ui, list), 0);
  EXPECT_TRUE(ui.shown.empty());
  // "12.5 3": the skipped integer is 12, so the point is at .5, 3.
  EXPECT_EQ(AreaNames(list), (std::vector<std::string>{"Gate ", "Depot", "Glued", "Yard"}));
  const TControlPoint& depot = *list.Items(1);
  // A circle without an (R#) suffix gets a 300 m radius.
  EXPECT_EQ(depot.Radius, 300.0);
  EXPECT_DOUBLE_EQ(Deg(depot.Latitude), 55.75);
  EXPECT_DOUBLE_EQ(Deg(depot.Longitude), 37.61);
  EXPECT_DOUBLE_EQ(Deg(list.Items(2)->Latitude), 0.5);
  EXPECT_DOUBLE_EQ(Deg(list.Items(2)->Longitude), 3.0);
  // Gate (R50) became a 50 m circle named with the space before its suffix kept.
  EXPECT_EQ(list.Items(0)->Radius, 50.0);
  // The three Yard parts join into one polygon placed at part N1, though N1 came last in the file;
  // N2 and N3 are stored as local offsets from it.
  const TControlPoint& yard = *list.Items(3);
  EXPECT_DOUBLE_EQ(Deg(yard.Latitude), 55.75);
  EXPECT_DOUBLE_EQ(Deg(yard.Longitude), 37.62);
  ASSERT_EQ(yard.Points.size(), 2u);
  // N2 lies 0.01 degree north of N1, so its Y is that arc in radians times kPlaneRadius_m, in
  // metres.
  EXPECT_NEAR(yard.Points[0]->Y, 0.01 * kDegToRad * kPlaneRadius_m, 1e-6);
  // Contains takes longitude first, in degrees; this point lies on the edge from N1 to N2 and
  // still counts as inside.
  EXPECT_TRUE(yard.Contains(37.62, 55.755));
}

TEST_F(AreaFiles, MrkBuildFaultsAskAndNoLeavesTheListEmpty) {
  // Yard has parts N1 and N3 but no N2, which raises the single prompt when the polygon is built.
  const std::string path = Write("f.mrk",
                                 "1 55.75 37.61 :Yard(N1)\n"
                                 "1 55.76 37.61 :Yard(N3)\n"
                                 "1 55.77 37.61 :Depot\n");
  ui.answers = {TAnswer::No};
  Prefill(list);
  // The queued No refuses the fault: the reader returns 4 and clears the list, the prefilled area
  // too.
  EXPECT_EQ(OpenKLVCPoints(path, ui, list), 4);
  EXPECT_EQ(ui.Texts(TShown::YesNoAll),
            std::vector<std::string>{"Отсутствует точка района: Yard(N2)\r\nПропустить ошибку?"});
  EXPECT_TRUE(ui.Errors().empty());
  EXPECT_EQ(list.Count(), 0u);
  // Through OpenCPoints the same file still counts as read.
  ui.shown.clear();
  ui.answers = {TAnswer::No};
  Prefill(list);
  EXPECT_TRUE(OpenCPoints(path, true, ui, list));
  EXPECT_TRUE(AreaNames(list).empty());
  // Yes keeps the rest.
  ui.shown.clear();
  // No answer is queued now and the build goes on: Yard is dropped and Depot stays.
  EXPECT_TRUE(OpenCPoints(path, true, ui, list));
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Depot"});
}

TEST_F(AreaFiles, MrkLongLinesAreReadInPieces) {
  // 511 characters a piece, line feed included; the rest of a line is a line.
  const std::string head = "1 55.75 37.61 :";
  // head is 15 characters, so first fills one 511-character piece exactly, and Tail, glued after
  // it with no line end, is read as its own line.
  const std::string first = head + std::string(511 - head.size(), 'A');
  const std::string second = "2 55.76 37.62 :Tail";
  const std::string exact = "3 55.77 37.63 :" + std::string(510 - head.size(), 'B');  // + LF = 511
  // The final record has no line end and is still read.
  const std::string path = Write("long.mrk", first + second + "\r\n" + exact + "\r\n" + "4 55.78 37.64 :Last");
  ASSERT_EQ(OpenKLVCPoints(path, ui, list), 0);
  std::vector<std::string> names = AreaNames(list);
  std::sort(names.begin(), names.end());
  // The A and B names come back whole, 496 and 495 characters.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(511 - head.size(), 'A'), std::string(510 - head.size(), 'B'),
                                             "Last", "Tail"}));
}

TEST_F(AreaFiles, CyrillicNamesArriveAsUtf8FromEitherEncoding) {
  // "Склад(N1)", "Склад(n2)", "Склад(N3)", "Причал №1" and a long name.
  const std::string longUtf8 = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "Ж";
    return s;
  }();
  // Both files hold the same five records, one as UTF-8 and one in the single-byte encoding its
  // variable names; the names must come out equal.
  const std::string utf8 = "\xEF\xBB\xBF"
                           "1 55.75 37.61 :Склад(N1)\r\n"
                           "1 55.76 37.61 :Склад(n2)\r\n"
                           "1 55.76 37.62 :Склад(N3)\r\n"
                           "1 55.70 37.60 :Причал №1\r\n"
                           "1 55.90 37.90 :" + longUtf8 + "\r\n";
  const std::string cp1251 = "1 55.75 37.61 :\xD1\xEA\xEB\xE0\xE4(N1)\r\n"
                             "1 55.76 37.61 :\xD1\xEA\xEB\xE0\xE4(n2)\r\n"
                             "1 55.76 37.62 :\xD1\xEA\xEB\xE0\xE4(N3)\r\n"
                             "1 55.70 37.60 :\xCF\xF0\xE8\xF7\xE0\xEB \xB9\x31\r\n"
                             "1 55.90 37.90 :" + std::string(600, '\xC6') + "\r\n";
  const std::string a = Write("u.mrk", utf8), b = Write("w.mrk", cp1251);
  ASSERT_EQ(OpenKLVCPoints(a, ui, list), 0);
  const std::vector<std::string> fromUtf8 = AreaNames(list);
  ASSERT_EQ(OpenKLVCPoints(b, ui, list), 0);
  // No prompt is shown, so the three Склад parts, including (n2) with a small n, make one polygon.
  EXPECT_EQ(AreaNames(list), fromUtf8);
  EXPECT_TRUE(ui.shown.empty());
  std::vector<std::string> sorted = fromUtf8;
  std::sort(sorted.begin(), sorted.end());
  std::string cut;
  for (std::size_t i = 0; i < 511 - 15; ++i) cut += "Ж";  // the line limit counts characters
  // The 600-character name is cut to 511 - 15 = 496 characters in both files, though in UTF-8
  // those take 992 bytes.
  EXPECT_EQ(sorted, (std::vector<std::string>{cut, "Причал №1", "Склад"}));
}

// ---- .obj ----------------------------------------------------------------

TEST_F(AreaFiles, ObjLinesBecomeCirclesAndPolygons) {
  // Fields are the name, a second field, a # tag with a number, a kind R (radius) or P (vertex
  // count), then longitude and latitude, vertices split by semicolons. Lowercase kinds, a space
  // after #, decimal commas and a TAB between coordinates are accepted; a junk vertex is skipped,
  // as in Skipper.
  const std::string path = Write("a.obj",
                                 "Stop1\tx\t#12\tR250\t37,61 55,75\r\n"
                                 "Square\t\t#1\tP4\t37.60 55.70;37.62 55.70;37.62 55.72;37.60 55.72\n"
                                 "Commas\tq\t# 7\tp3\t37,60,55,70;37,61,55,70;  37,61 55,71\n"
                                 "Skipper\tq\t#7\tP3\t37.70 55.70;junk;37.705 55.70;37.705 55.71;\n"
                                 "Five\tx\t#1\tP5\t37.60 55.70;37.62 55.70;37.62 55.72;37.60 55.72\n"
                                 "Three\tx\t#1\tP3\t37.60 55.70;37.62 55.70;37.62 55.72;37.60 55.72\n"
                                 "NoTab\tx\t#1\tR250 37.61 55.75\n"
                                 "BadTag\tx\t\tR250\t37.61 55.75\n"
                                 "BadTag2\tx\t#\tR250\t37.61 55.75\n"
                                 "BadTag3\tx\t#x\tR250\t37.61 55.75\n"
                                 "BadKind\tx\t#1\tQ250\t37.61 55.75\n"
                                 "NoNumber\tx\t#1\tR\t37.61 55.75\n"
                                 "R0\tx\t#1\tR0\t37.61 55.75\n"
                                 "R1000001\tx\t#1\tR1000001\t37.61 55.75\n"
                                 "P2\tx\t#1\tP2\t37.61 55.75;37.62 55.75\n"
                                 "P1001\tx\t#1\tP1001\t37.61 55.75;37.62 55.75\n"
                                 "NoPoint\tx\t#1\tR5\t37.61\n"
                                 "Big\tx\t#1\tr1000000\t37.61\t55.75\n");
  // Dropped: vertex counts that differ from the vertices given (Five, Three), a missing TAB, a bad
  // tag or kind, radii 0 and 1000001, P2, P1001 and a circle with one coordinate.
  ASSERT_EQ(OpenZNTCPoints(path, ui, list), 0);
  EXPECT_TRUE(ui.shown.empty());
  // Smallest first.
  EXPECT_EQ(AreaNames(list), (std::vector<std::string>{"Skipper", "Stop1", "Commas", "Square", "Big"}));
  const TControlPoint& stop = *list.Items(1);
  EXPECT_EQ(stop.Radius, 250.0);
  EXPECT_DOUBLE_EQ(Deg(stop.Latitude), 55.75);
  EXPECT_DOUBLE_EQ(Deg(stop.Longitude), 37.61);
  const TControlPoint& square = *list.Items(3);
  // Square's first vertex is its origin, so four vertices leave three stored, Points[1] being the
  // third corner in local metres.
  ASSERT_EQ(square.Points.size(), 3u);
  const TVertex v = square.ToLocal(55.72 * kDegToRad, 37.62 * kDegToRad);
  EXPECT_EQ(square.Points[1]->X, v.X);
  EXPECT_EQ(square.Points[1]->Y, v.Y);
  EXPECT_TRUE(square.Contains(37.61, 55.71));
  const TControlPoint& commas = *list.Items(2);
  // The same holds for Commas: three vertices, two stored.
  ASSERT_EQ(commas.Points.size(), 2u);
  const TVertex c2 = commas.ToLocal(55.71 * kDegToRad, 37.61 * kDegToRad);
  EXPECT_EQ(commas.Points[1]->Y, c2.Y);
  EXPECT_EQ(list.Items(4)->Radius, 1000000.0);  // TAB counts as the one separator
}

TEST_F(AreaFiles, ObjCyrillicNamesFromEitherEncoding) {
  const std::string a = Write("u.obj", "Причал №1\tx\t#1\tR50\t37.61 55.75\n");
  const std::string b = Write("w.obj", "\xCF\xF0\xE8\xF7\xE0\xEB \xB9\x31\tx\t#1\tR50\t37.61 55.75\n");
  ASSERT_EQ(OpenZNTCPoints(a, ui, list), 0);
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Причал №1"});
  ASSERT_EQ(OpenZNTCPoints(b, ui, list), 0);
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Причал №1"});
}

// ---- OpenCPoints and failures ------------------------------------------------

TEST_F(AreaFiles, OpenCPointsChoosesTheReaderByTheExtensionInAnyCase) {
  const std::string body = "1 55.75 37.61 :Depot\n";
  const std::string other = Write("areas.txt", body);
  Prefill(list);
  // A .txt name is refused before reading; with true the reason is shown, and the list keeps its
  // area.
  EXPECT_FALSE(OpenCPoints(other, true, ui, list));
  EXPECT_EQ(ui.Errors(), std::vector<std::string>{"Файл " + other + "\r\n не является файлом с контрольными районами"});
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Прежний"});
  ui.shown.clear();
  // Upper and mixed case extensions still choose the readers.
  EXPECT_TRUE(OpenCPoints(Write("AREAS.MRK", body), true, ui, list));
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Depot"});
  EXPECT_TRUE(OpenCPoints(Write("ZONES.Obj", "Stop1\tx\t#12\tR250\t37,61 55,75\n"), true, ui, list));
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Stop1"});
  Prefill(list);
  EXPECT_FALSE(OpenCPoints(Write("areas.txt", body), false, ui, list));
  // Only the last path part decides: x.mrk is a folder, plain has no extension, so this is refused
  // in silence like the .txt before it with false.
  EXPECT_FALSE(OpenCPoints((dir_ / "x.mrk" / "plain").string(), false, ui, list));  // dot in a folder name
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Прежний"});

  EXPECT_TRUE(OpenCPoints(Write("areas.mrk", body), true, ui, list));
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Depot"});
  // A file named only .obj still goes to the obj reader, though std::filesystem sees no extension
  // in such a name.
  EXPECT_TRUE(OpenCPoints(Write(".obj", "Stop1\tx\t#12\tR250\t37,61 55,75\n"), true, ui, list));
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Stop1"});
  EXPECT_TRUE(ui.shown.empty());
}

// Notepad's "Unicode", old Mac line ends and a file with nothing in it are
// read, or said to hold nothing, rather than give an empty list in silence.
TEST_F(AreaFiles, Utf16AndCrLineEndsAreReadAndAnEmptyResultIsTold) {
  // Writes each UTF-16 unit as two bytes, low byte first when little is true, after two leading
  // bytes that differ by order; the emoji is a surrogate pair and so two units.
  auto utf16 = [](const std::u16string& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t u : text) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  const std::u16string obj = u"Причал №1\tx\t#1\tR50\t37.61 55.75\r\n\U0001F69A\tx\t#1\tR80\t37.62 55.75\r\n";
  for (const bool little : {true, false}) {
    ASSERT_EQ(OpenZNTCPoints(Write("u16.obj", utf16(obj, little)), ui, list), 0);
    // The pair comes back as one four-byte UTF-8 character.
    EXPECT_EQ(AreaNames(list), (std::vector<std::string>{"Причал №1", "\U0001F69A"})) << little;
  }
  ASSERT_EQ(OpenKLVCPoints(Write("u16.mrk", utf16(u"1 55.75 37.61 :Депо\r\n", true)), ui, list), 0);
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Депо"});
  EXPECT_TRUE(ui.shown.empty());

  // Lines ended by CR alone still split into two records.
  ASSERT_EQ(OpenZNTCPoints(Write("cr.obj", "A\tx\t#1\tR50\t37.61 55.75\rB\tx\t#1\tR60\t37.61 55.75\r"), ui, list), 0);
  EXPECT_EQ(AreaNames(list).size(), 2u);
  ASSERT_EQ(OpenKLVCPoints(Write("cr.mrk", "1 55.75 37.61 :A\r1 55.76 37.61 :B\r"), ui, list), 0);
  EXPECT_EQ(AreaNames(list).size(), 2u);
  EXPECT_TRUE(ui.shown.empty());

  // A file with text but no record gives true and one warning naming it, even with false as the
  // second argument.
  for (const std::string name : {"none.obj", "none.mrk"}) {
    ui.shown.clear();
    const std::string path = Write(name, "no area here\n");
    EXPECT_TRUE(OpenCPoints(path, false, ui, list));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0], (TShown{TShown::Warning, "В файле " + path + " не найдено ни одного района"}));
  }
}

TEST_F(AreaFiles, UnopenableFilesKeepTheCurrentList) {
  // Every path here must return 1: missing files, folders named like area files, a pipe with no
  // writer, the endless /dev/zero and an empty path.
  std::filesystem::create_directory(dir_ / "folder.mrk");
  std::filesystem::create_directory(dir_ / "folder.obj");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mrk").c_str(), 0600), 0);
  std::vector<std::string> paths = {(dir_ / "missing.mrk").string(), (dir_ / "missing.obj").string(),
                                    (dir_ / "folder.mrk").string(), (dir_ / "folder.obj").string(),
                                    (dir_ / "pipe.mrk").string(),   "/dev/zero",
                                    ""};
  // The locked file is only tried when not running as root, since root reads a file despite mode
  // 0.
  if (::geteuid() != 0) {
    const std::string locked = Write("locked.mrk", "1 55.75 37.61 :Depot\n");
    ::chmod(locked.c_str(), 0);
    paths.push_back(locked);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ui.shown.clear();
    Prefill(list);
    const bool obj = path.ends_with(".obj");
    // The reader is picked by the .obj ending; the rest, pipe and /dev/zero included, go to the
    // mrk reader.
    EXPECT_EQ(obj ? OpenZNTCPoints(path, ui, list) : OpenKLVCPoints(path, ui, list), 1);
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{kOpenError});
    EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Прежний"});
  }
  // Through OpenCPoints a reader ran, so it is true, and the list box shows the old list.
  ui.shown.clear();
  Prefill(list);
  EXPECT_TRUE(OpenCPoints((dir_ / "missing.obj").string(), true, ui, list));
  EXPECT_EQ(AreaNames(list), std::vector<std::string>{"Прежний"});
}

TEST_F(AreaFiles, BinaryAndHugeFilesAreReadWithoutHarm) {
  std::mt19937 rng(99);
  // One MiB of bytes from a fixed seed, so each run sees the same noise.
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // Sprinkle text that looks half like records.
  for (int i = 0; i < 2000; ++i) {
    const std::string bit = i % 2 ? "\n1 55.75 37.61 :" : "\tx\t#1\tP3\t1 2;3";
    // Each fragment overwrites bytes at a random spot short of the last 20 bytes, so no fragment
    // runs past the end.
    noise.replace(rng() % (noise.size() - 20), bit.size(), bit);
  }
  // One YesToAll lets every build fault the noise raises through without further answers.
  ui.answers.assign(1, TAnswer::YesToAll);
  const std::string a = Write("noise.mrk", noise), b = Write("noise.obj", noise);
  EXPECT_EQ(OpenKLVCPoints(a, ui, list), 0);
  // Whatever the noise yields, each slot of the list holds an area.
  for (std::size_t i = 0; i < list.Count(); ++i) EXPECT_NE(list.Items(i), nullptr);
  EXPECT_EQ(OpenZNTCPoints(b, ui, list), 0);

  // 64 MB without a single line feed, and as many NUL bytes.
  const auto start = std::chrono::steady_clock::now();
  // 32 MiB of A and 32 MiB of NUL make one 64 MiB line; it is read in pieces, none forms a record,
  // and the list ends empty.
  const std::string big = Write("big.obj", std::string(32 << 20, 'A') + std::string(32 << 20, '\0'));
  EXPECT_EQ(OpenZNTCPoints(big, ui, list), 0);
  EXPECT_EQ(list.Count(), 0u);
  const std::string big2 = Write("big.mrk", std::string(32 << 20, '7'));
  EXPECT_EQ(OpenKLVCPoints(big2, ui, list), 0);
  EXPECT_EQ(list.Count(), 0u);
  // Both huge files together must take under 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(AreaFiles, NonFiniteCoordinatesDoNoHarm) {
  // NaN, infinite and overflowing figures still make areas: the four are NaN, Inf, the Huge
  // polygon and Depot.
  const std::string a = Write("nan.mrk",
                              "1 nan 37.61 :NaN\n"
                              "1 inf -inf :Inf\n"
                              "1 1e999 0x1p3 :Huge(N1)\n"
                              "1 55.75 nan :Huge(N2)\n"
                              "1 55.75 37.61 :Huge(N3)\n"
                              "1 55.75 37.61 :Depot\n");
  ASSERT_EQ(OpenKLVCPoints(a, ui, list), 0);
  EXPECT_EQ(list.Count(), 4u);
  // Every area is marked Selected before the lookup is built.
  for (std::size_t i = 0; i < list.Count(); ++i) list.Items(i)->Selected = true;
  const TAreaLookup lookup(list);
  // At Depot's point the lookup returns Depot, not the Huge polygon whose part N3 sits there too.
  EXPECT_GE(lookup.Find(37.61, 55.75), 0);
  EXPECT_EQ(list.Items(lookup.Find(37.61, 55.75))->Name, "Depot");
  // A NaN longitude matches no area and gives -1.
  EXPECT_EQ(lookup.Find(std::numeric_limits<double>::quiet_NaN(), 55.75), -1);

  const std::string b = Write("nan.obj",
                              "NaN\tx\t#1\tP3\tnan 1;2 inf;3 3\n"
                              "Inf\tx\t#1\tR10\tinf -inf\n"
                              "Ok\tx\t#1\tR10\t37.61 55.75\n");
  ASSERT_EQ(OpenZNTCPoints(b, ui, list), 0);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Items(2)->Name, "NaN");  // its NaN size sorts last
  for (std::size_t i = 0; i < list.Count(); ++i) list.Items(i)->Selected = true;
  EXPECT_EQ(list.Items(TAreaLookup(list).Find(37.61, 55.75))->Name, "Ok");
}

// ---- bounds ---------------------------------------------------------------

// A bound of ours is told as such, with the file and the figures.
std::vector<std::string> TooLarge(const std::string& path) {
  return {"Файл " + path + "\r\nслишком велик: допускается не более 500000 записей и 64 МБ названий районов"};
}

TEST_F(AreaFiles, MrkBeyondTheSlotBoundStopsWithTheBoundMessage) {
  std::string text;
  // kAreaFileSlots + 1 copies of one Depot record, one line past the bound.
  for (std::size_t i = 0; i <= kAreaFileSlots; ++i) text += "1 55.75 37.61 :Depot\n";
  const std::string path = Write("many.mrk", text);
  const auto start = std::chrono::steady_clock::now();
  // Stopped while reading: BuildAreas would ask about every duplicate.
  EXPECT_EQ(OpenKLVCPoints(path, ui, list), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The single error is the bound message with this path.
  EXPECT_EQ(ui.Errors(), TooLarge(path));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AreaFiles, ObjSlotBoundCountsDroppedLinesAndIsExact) {
  // Circles up to the bound are all kept.
  std::string text;
  // Exactly kAreaFileSlots circles fill every slot and give no message.
  for (std::size_t i = 0; i < kAreaFileSlots; ++i) text += "C\tx\t#1\tR5\t37.61 55.75\n";
  ASSERT_EQ(OpenZNTCPoints(Write("full.obj", text), ui, list), 0);
  EXPECT_EQ(list.Count(), kAreaFileSlots);
  EXPECT_TRUE(ui.shown.empty());

  // Dropped polygons leave slots until the end: one more line is too many.
  text.clear();
  // Each P4 line gives only three vertices and is dropped, yet holds its slot, so the one good
  // circle after them is the extra line.
  for (std::size_t i = 0; i < kAreaFileSlots; ++i) text += "Bad\tx\t#1\tP4\t1 2;3 4;5 6\n";
  text += "C\tx\t#1\tR5\t37.61 55.75\n";
  // Past the bound the whole read fails with 2 and nothing is kept, not even that circle.
  EXPECT_EQ(OpenZNTCPoints(Write("over.obj", text), ui, list), 2);
  EXPECT_EQ(ui.Errors(), TooLarge((dir_ / "over.obj").string()));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AreaFiles, ObjVertexBytesAreBounded) {
  // The largest polygons: each holds 999 vertices.
  std::string line = "Big\tx\t#1\tP1000\t";
  // 1000 vertices for P1000; the trailing semicolon ends the last one.
  for (int i = 0; i < 1000; ++i) line += "1 2;";
  line += "\n";
  // The first vertex is the origin, so each line stores 999 optional vertices.
  const std::size_t lineBytes = 999 * sizeof(std::optional<TVertex>);
  // over is one more than the lines that fit, so over * lineBytes always exceeds kAreaFileBytes,
  // while over / 2 lines fit.
  const std::size_t over = kAreaFileBytes / lineBytes + 1;
  std::string text;
  for (std::size_t i = 0; i < over / 2; ++i) text += line;
  ASSERT_EQ(OpenZNTCPoints(Write("half.obj", text), ui, list), 0);
  // Every polygon of the half-size file is kept.
  EXPECT_EQ(list.Count(), over / 2);
  for (std::size_t i = over / 2; i < over; ++i) text += line;
  // text now holds all over lines, past the byte bound, so the read gives 2 with the bound
  // message.
  EXPECT_EQ(OpenZNTCPoints(Write("over.obj", text), ui, list), 2);
  EXPECT_EQ(ui.Errors(), TooLarge((dir_ / "over.obj").string()));
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AreaFiles, MillionCharacterNamesArePiecesOfTheLineLimit) {
  const std::string name(1000000, 'N');
  // The name fills the first piece after its 15-character head; the rest arrives as pieces without
  // figures, which are skipped, so Next still follows.
  ASSERT_EQ(OpenKLVCPoints(Write("name.mrk", "1 55.75 37.61 :" + name + "\n2 55.7 37.6 :Next\n"), ui, list), 0);
  std::vector<std::string> names = AreaNames(list);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(kMrkLineChars - 15, 'N'), "Next"}));

  // The TABs only come in the last piece: its start is the name.
  ASSERT_EQ(OpenZNTCPoints(Write("name.obj", name + "\tx\t#1\tR5\t37.61 55.75\n"), ui, list), 0);
  ASSERT_EQ(list.Count(), 1u);
  // Earlier pieces are N's with no TAB and are dropped; the last keeps name.size() % kObjLineChars
  // of them before the TAB.
  EXPECT_EQ(list.Items(0)->Name, std::string(name.size() % (kObjLineChars), 'N'));
}

}  // namespace
}  // namespace vedograf
