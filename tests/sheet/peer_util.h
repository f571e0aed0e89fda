#pragma once
// Running the readers nobody here wrote over saved workbooks: a shell
// command's output, and the "key=value" facts peer_read.py prints.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace vedograf::test {

inline const std::filesystem::path kPeerScript = std::filesystem::path(__FILE__).parent_path() / "peer_read.py";

// The system's interpreter carries the Debian packages (a user's own
// Python first on PATH need not).
inline std::string PeerPython() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Runs the command with its errors in `output`; true when it exits 0.
inline bool RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  return ::pclose(p) == 0;
}

// The path as one shell word.
inline std::string ShellQuote(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::multimap<std::string, std::string> Facts(const std::string& text) {
  std::multimap<std::string, std::string> facts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) facts.emplace(line.substr(0, eq), line.substr(eq + 1));
    start = end + 1;
  }
  return facts;
}

// The first value of the key, "<missing>" when there is none.
inline std::string Fact(const std::multimap<std::string, std::string>& facts, const std::string& key) {
  auto it = facts.find(key);
  return it == facts.end() ? "<missing>" : it->second;
}

}  // namespace vedograf::test
