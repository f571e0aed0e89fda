#include "settings/edit_text.h"

#include "core/text_parse.h"

namespace vedograf {

bool EditKeyAdmitted(char32_t ch, bool point) {
  if (ch == 8) return true;
  if (ch >= U'0' && ch <= U'9') return true;
  return point && (ch == U',' || ch == U'.');
}

bool EditTextAdmitted(std::string_view text, bool point) {
  text = TrimBlanks(text);
  for (const char c : text) {
    // Backspace edits; it is never part of a text.
    if (c == 8 || !EditKeyAdmitted(static_cast<unsigned char>(c), point)) return false;
  }
  return true;
}

}  // namespace vedograf
