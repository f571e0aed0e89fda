// SIGINT / SIGTERM during the headless command: no workbook unless asked for
// what is complete, and the signal's exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the command, stdout and stderr into `dir`; returns its pid.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(StopSignal, TheCommandStopsWithTheSignalsStatusAndLeavesNoWorkbook) {
  const fs::path dir = fs::temp_directory_path() / ("vedograf_stop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  ASSERT_EQ(std::system((std::string("'") + VEDOGRAF_MKDB_PATH + "' --fleet '" + (dir / "fleet.mdb").string() +
                         "' >/dev/null")
                            .c_str()),
            0);
  std::ofstream(dir / "bare.ini") << "[Settings]\nSDate=04.03.2024\nFDate=07.03.2024\n";
  const std::pair<int, bool> cases[] = {{SIGTERM, false}, {SIGINT, true}};
  for (const auto& [sig, partial] : cases) {
    // The password is read from a pipe: once the command opens it, its
    // handlers are in place and the signal comes before the run.
    const fs::path pipe = dir / "password";
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> args = {VEDOGRAF_REPORT_PATH,  "--settings",        (dir / "bare.ini").string(),
                                      "--db",                (dir / "fleet.mdb").string(), "--password-file",
                                      pipe.string(),         "--objects",         "all",
                                      "--out",               (dir / "out").string()};
    if (partial) args.push_back("--partial");
    const pid_t pid = Spawn(args, dir);
    ASSERT_GT(pid, 0);
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::kill(pid, sig);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << Slurp(dir / "err.txt");
    EXPECT_NE(Slurp(dir / "err.txt").find("Отчет прерван пользователем"), std::string::npos);
    // Nothing was complete when the signal came: no workbook either way.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(Slurp(dir / "out.txt"), "");
  }
  fs::remove_all(dir);
}

}  // namespace
