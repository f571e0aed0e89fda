#pragma once
// The codes the workbook engine throws TOleError with, the ones the
// automation layer of a desktop spreadsheet would give for the same failure.
// The zip and XML layers need only these, not the whole object model.

#include <cstdint>

#include "core/errors.h"

namespace vedograf {

inline constexpr std::uint32_t kErrGeneric = 0x800A03EC;   // the application refused the operation
inline constexpr std::uint32_t kErrBadIndex = 0x8002000B;  // no item with this index
inline constexpr std::uint32_t kErrFileOpen = 0x80030002;  // file missing, unreadable or no workbook
inline constexpr std::uint32_t kErrFileSave = 0x8003001D;  // the file could not be written

}  // namespace vedograf
