// Hostile input through the headless command: every run ends in time, and
// what the command could not take is said rather than read as nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vedograf_hostile_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // One object, a fix a minute for ten minutes.
    std::ofstream rows(dir / "rows.tsv");
    rows.precision(17);
    rows << "A\t7\tТест\n";
    for (int i = 0; i < 10; ++i) {
      rows << "L\t" << i + 1 << "\t7\t" << 45301.5 + i / 1440.0 << "\t12\t37.0\t" << 55.0 + 0.001 * i
           << "\t30\tНавигация: Свежее 3D, спутников 8\n";
    }
    rows.close();
    const std::string mkdb = Quote(VEDOGRAF_MKDB_PATH) + " " + Quote(Path("log.mdb")) + " <" + Quote(Path("rows.tsv"));
    ASSERT_EQ(std::system(mkdb.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void WriteFile(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }

  // The command under `prefix` (timeout, prlimit), its exit status; stderr in `err`.
  int Report(const std::string& args, const std::string& prefix = "timeout 60") {
    const std::string line = prefix + " " + Quote(VEDOGRAF_REPORT_PATH) + " " + args + " >/dev/null 2>" +
                             Quote(Path("err.txt"));
    const int raw = std::system(line.c_str());
    std::ifstream in(dir / "err.txt", std::ios::binary);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Base(const std::string& settings) {
    WriteFile("s.ini", "[Settings]\nSDate=10.01.2024\nFDate=11.01.2024\n" + settings + "[SelectedObjects]\nO0=7\n");
    return "--settings " + Quote(Path("s.ini")) + " --db " + Quote(Path("log.mdb")) + " --out " + Quote(Path("out"));
  }

  fs::path dir;
  std::string err;
};

// A negative drain threshold once sent the fuel report round for ever; now it
// is no number, the default is used, and the command says so.
TEST_F(HostileInput, SettingsTheWindowCouldNotHoldAreToldAndTheDefaultsUsed) {
  const std::string base = Base("MinUnload=-1\nTimeZone=99\n");
  EXPECT_EQ(Report(base), 0) << err;
  EXPECT_NE(err.find("MinUnload=\"-1\" не прочитано, взято 15"), std::string::npos) << err;
  EXPECT_NE(err.find("TimeZone=\"99\" не прочитано, взято 0"), std::string::npos) << err;

  WriteFile("bad-date.ini", "[Settings]\nSDate=31.02.2024\nFDate=11.01.2024\n[SelectedObjects]\nO0=7\n");
  Report("--settings " + Quote(Path("bad-date.ini")) + " --db " + Quote(Path("log.mdb")) + " --out " + Quote(Path("out")));
  EXPECT_NE(err.find("SDate=\"31.02.2024\" не прочитано, взято 01.01.2008"), std::string::npos) << err;
}

// Inputs that never end: a FIFO as the log, /dev/zero as the password file.
TEST_F(HostileInput, EndlessInputsAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(Path("fifo.mdb").c_str(), 0600), 0);
  const auto t0 = std::chrono::steady_clock::now();
  WriteFile("s.ini", "[Settings]\n");
  EXPECT_EQ(Report("--settings " + Quote(Path("s.ini")) + " --db " + Quote(Path("fifo.mdb")) + " --list"), 2) << err;
  EXPECT_EQ(Report(Base("") + " --password-file /dev/zero"), 3) << err;
  EXPECT_NE(err.find("/dev/zero"), std::string::npos) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

// An interval from the year 1 asked for tens of gigabytes of day and minute
// tables; within an address space of 2 GB it ends with the memory message.
TEST_F(HostileInput, AnIntervalOfTwoThousandYearsEndsWithTheMemoryMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
  if (std::system("prlimit --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no prlimit";
  // Every report, then the daily breakdown alone (its table was the one
  // allocation small enough to be granted, then written day by day).
  for (const std::string settings : {"", "GenerateFuelReport=0\nDrawGraph=0\nGenerateLoadReport=0\n"}) {
    const auto t0 = std::chrono::steady_clock::now();
    Report(Base(settings) + " --from '01.01.0001 00:00' --to '01.01.2025 00:00'", "timeout 120 prlimit --as=2000000000");
    EXPECT_NE(err.find("Недостаточно памяти"), std::string::npos) << settings << err;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << settings;
  }
}

// An area file named on the command line in a form no reader knows is said,
// with its name; the report is still made without areas.
TEST_F(HostileInput, AnAreaFileOfNoKnownKindIsTold) {
  WriteFile("areas.txt", "1 55.75 37.61 :Depot\n");
  EXPECT_EQ(Report(Base("") + " --areas " + Quote(Path("areas.txt"))), 3) << err;
  EXPECT_NE(err.find("не является файлом с контрольными районами"), std::string::npos) << err;
  EXPECT_NE(err.find(Path("areas.txt")), std::string::npos) << err;
}

}  // namespace
