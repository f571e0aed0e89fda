#include "core/text_parse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace vedograf {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseInteger(std::string_view text, std::int32_t& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool ParseDecimal(std::string_view text, double& value, bool exponent) {
  text = TrimBlanks(text);
  // The shape is checked here and the digits rewritten with "." as the mark:
  // from_chars alone would take "inf", "nan" and hexadecimal forms no edit
  // should produce, and it knows only the one mark. The rewrite is never
  // longer than the text; the input fields call this for every row, so a
  // short text stays on the stack.
  char small[64];
  std::string large;
  char* const plain = text.size() <= sizeof small ? small : (large.resize(text.size()), large.data());
  std::size_t n = 0;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain[n++] = '-';
    ++i;
  }
  int mantissaDigits = 0;
  while (i < text.size() && IsDigit(text[i])) plain[n++] = text[i++], ++mantissaDigits;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    plain[n++] = '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) plain[n++] = text[i++], ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (exponent && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain[n++] = 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain[n++] = text[i++];
    int expDigits = 0;
    while (i < text.size() && IsDigit(text[i])) plain[n++] = text[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  double v = 0.0;
  const auto res = std::from_chars(plain, plain + n, v);
  if (res.ec != std::errc() || res.ptr != plain + n || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace vedograf
