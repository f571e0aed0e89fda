/*
 * Finds files shipped with the program relative to the running program's folder, found through the
 * /proc/self/exe link. When that link cannot be read, it falls back to the working directory.
 */
#include "core/program_files.h"

#include <system_error>

namespace vedograf {

namespace fs = std::filesystem;

fs::path RunningProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

fs::path FindProgramFile(std::string_view name, std::initializer_list<std::string_view> dirs) {
  fs::path folder = RunningProgram().parent_path();
  if (folder.empty()) {
    std::error_code ec;
    // If this also fails, folder stays empty and the candidates become relative paths.
    folder = fs::current_path(ec);
  }
  const fs::path beside = folder / name;
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) return beside;
  for (std::string_view dir : dirs) {
    // For /opt/v/bin/vedograf and dir "share", this gives /opt/v/share/vedograf/<name>.
    const fs::path candidate = (folder.parent_path() / dir / "vedograf" / name).lexically_normal();
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return beside;
}

}  // namespace vedograf
