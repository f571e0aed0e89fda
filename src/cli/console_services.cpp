#include "cli/console_services.h"

namespace vedograf::cli {

std::string OneLine(std::string_view text, bool joinLines) {
  static const char digits[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (joinLines && (c == '\r' || c == '\n')) {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // Texts such as "...\r\n не является..." already carry a blank.
      if (!line.empty() && line.back() != ' ' && !(i + 1 < text.size() && text[i + 1] == ' ')) line += ' ';
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      line += "\\x";
      line += digits[c >> 4];
      line += digits[c & 0xF];
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

void TConsoleServices::Line(std::string_view kind, std::string_view text, std::string_view tail) {
  std::string line = "vedograf-report: ";
  line += kind;
  line += OneLine(text, true);
  line += tail;
  line += '\n';
  // Written by length: a NUL inside the text must not cut the line short.
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
  ++messages_;
}

}  // namespace vedograf::cli
