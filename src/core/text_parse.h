#pragma once
// Reading what people type: the numeric edits of the window, the settings
// file, the job file and the command line all take numbers by the same rule,
// so a text that is a number in one place is the same number everywhere.

#include <cstdint>
#include <string_view>

namespace vedograf {

// `text` without the spaces and tabs at its ends (nothing else counts as blank).
std::string_view TrimBlanks(std::string_view text);

// A whole decimal number: blanks at the ends, an optional sign, then digits
// only. Sets `value` and returns true; false (value untouched) for an empty
// text, anything else in it, or a value outside the 32-bit range.
bool ParseInteger(std::string_view text, std::int32_t& value);

// A decimal number as typed: blanks at the ends, an optional sign, digits with
// at most one decimal mark ("." or ","; "2.", ",5" both count), an optional
// exponent "e"/"E" with its own sign and digits unless `exponent` is false.
// No "inf", "nan" or hexadecimal. Sets `value` and returns true; false (value
// untouched) for anything else or a value beyond the double range.
bool ParseDecimal(std::string_view text, double& value, bool exponent = true);

}  // namespace vedograf
