#pragma once
// What the numeric edits of the main window let through, as one rule for the
// window and the settings file alike: a threshold the window could not have
// been given by typing (a minus sign, letters) is no number, whichever way
// it arrives (pasted, or written into the settings file by hand).

#include <string_view>

namespace vedograf {

// True when `ch` passes the key filter of a numeric edit: digits and
// Backspace, and with `point` also "," and ".".
bool EditKeyAdmitted(char32_t ch, bool point);

// True when every character of `text`, blanks at its ends aside, passes the
// key filter; an empty text passes (it reads as the edit's default).
bool EditTextAdmitted(std::string_view text, bool point);

}  // namespace vedograf
