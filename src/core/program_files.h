#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vedograf {

// The running program's own file (/proc/self/exe, links resolved); empty when
// the system does not say.
std::filesystem::path RunningProgram();

// A file the program ships (its template, its database worker), looked for
// relative to the running program and nowhere else, so a copy works wherever
// it is unpacked or installed and nothing outside it is ever picked up: first
// beside the program (a portable copy, the build tree's own programs), then
// <program folder>/../<dir>/vedograf for each of `dirs` in turn (an installed
// prefix: share, libexec or lib; the build tree mirrors that layout for its
// tests and tools). The first that exists wins; when none does, the path
// beside the program, so that what fails to open names a real place.
std::filesystem::path FindProgramFile(std::string_view name, std::initializer_list<std::string_view> dirs);

}  // namespace vedograf
