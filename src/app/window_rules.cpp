/*
 * Turns the main window's edit texts into values and back, and works out its captions and panel
 * layout without touching any widget. The parse functions hand off to the shared text parsers.
 * Each Normalise function parses its text, falls back on failure and then formats the value, so a
 * left edit ends with the formatted text of a value. The panel layout builds its rectangles from
 * TPanelMetrics and the minimum sizes computed here.
 */
#include "app/window_rules.h"

#include "core/text_parse.h"
#include "settings/edit_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vedograf::app {

bool EditAcceptsKey(TEditKeys keys, char32_t ch) { return EditKeyAdmitted(ch, keys == TEditKeys::DigitsAndPoint); }

bool ParseIntegerText(std::string_view text, int& value) { return ParseInteger(text, value); }

int IntegerOrDefault(std::string_view text, int fallback) {
  int v = 0;
  return ParseIntegerText(text, v) ? v : fallback;
}

std::string NormaliseIntegerText(std::string_view text, int fallback) {
  return std::to_string(IntegerOrDefault(text, fallback));
}

bool ParseFloatText(std::string_view text, double& value) { return ParseDecimal(text, value); }

std::string FormatFloatText(double value, char decimalSeparator) {
  // Returned early so that -0.0, which compares equal to 0.0, reads "0" and not "-0".
  if (value == 0.0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string out(buf);
  // "%G" writes "1E+20" / "1E-07"; the general format writes "1E20" / "1E-7".
  const std::size_t e = out.find('E');
  if (e != std::string::npos) {
    std::string mant = out.substr(0, e);
    std::string exp = out.substr(e + 1);
    bool neg = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
      neg = exp[0] == '-';
      exp.erase(0, 1);
    }
    // Leading zeros go, but at least one digit stays: "07" becomes "7", so "1E-07" ends as "1E-7",
    // and "00" becomes "0".
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    out = mant + "E" + (neg ? "-" : "") + exp;
  }
  // Done last, because the mantissa holds the only '.' that "%G" writes.
  std::replace(out.begin(), out.end(), '.', decimalSeparator);
  return out;
}

std::string NormaliseFloatText(std::string_view text, double fallback, char decimalSeparator) {
  double v = 0.0;
  if (!ParseFloatText(text, v)) v = fallback;
  return FormatFloatText(v, decimalSeparator);
}

std::string WriteTimePeriod(int seconds) {
  // Example: 3725 gives h=1, m=2, s=5, so the text is "с  (1 ч  2 мин  5 с)". Under a minute the
  // text is "с" alone, and a zero part is left out.
  const int h = seconds / 3600;
  const int m = (seconds % 3600) / 60;
  const int s = seconds % 60;
  std::string text = "с";
  if (h == 0 && m == 0) return text;
  text += "  (";
  if (h != 0) text += std::to_string(h) + " ч";
  if (m != 0) {
    if (h != 0) text += "  ";
    text += std::to_string(m) + " мин";
  }
  if (s != 0) text += "  " + std::to_string(s) + " с";
  text += ")";
  return text;
}

TRect PinNameEditRect(const TRect& label) {
  return TRect{label.Left - 1, label.Top - 2, label.Width + 2, label.Height + 4};
}

void CentreOver(const TRect& main, int ownWidth, int ownHeight, int& left, int& top) {
  // The cast drops the fraction: a main width of 800 and an own width of 301 give 249.5, so the
  // offset is 249.
  left = main.Left + static_cast<int>((main.Width - ownWidth) * 0.5);
  top = main.Top + static_cast<int>((main.Height - ownHeight) * 0.5);
}

int GetPanelMinHeight(const TPanelMetrics& m) {
  // With the default metrics and a zero page extra: 65 + 0 + 323 + 24 + 25 = 437.
  return m.PageTop + m.PageExtraHeight + m.LowestBottom + 3 * m.Margin + m.ButtonHeight;
}

int GetPanelMinWidth(const TPanelMetrics& m) { return 3 * m.Margin + m.PageExtraWidth + m.Button1Right; }

TPanelLayout ObjectPanelLayout(const TPanelMetrics& m, int width, int height, int currentPagesHeight) {
  TPanelLayout out;
  out.Pages.Left = m.Margin;
  out.Pages.Top = m.PageTop;
  int buttonsTop = 0;
  if (height < GetPanelMinHeight(m)) {
    const int pageHeight = currentPagesHeight - m.PageExtraHeight;
    // The current height cancels out: the result is PageExtraHeight + LowestBottom + Margin, just
    // enough to show the route page's lowest control.
    out.Pages.Height = currentPagesHeight - pageHeight + m.LowestBottom + m.Margin;
    buttonsTop = out.Pages.Bottom() + m.Margin;
  } else {
    buttonsTop = height - m.ButtonHeight - m.Margin;
    out.Pages.Height = buttonsTop - m.Margin - out.Pages.Top;
  }
  // Below the minimum width the pages keep GetPanelMinWidth less both margins; with the defaults
  // and a zero extra that is 24 + 397 - 16 = 405.
  out.Pages.Width = std::max(width, GetPanelMinWidth(m)) - 2 * m.Margin;
  out.Group = TRect{m.Margin, m.GroupTop, out.Pages.Width, m.GroupHeight};
  // Exit is right-aligned to the page control, and Calc sits one margin to its left.
  out.Exit = TRect{out.Pages.Right() - m.ButtonWidth, buttonsTop, m.ButtonWidth, m.ButtonHeight};
  out.Calc = TRect{out.Exit.Left - m.Margin - m.ButtonWidth, buttonsTop, m.ButtonWidth, m.ButtonHeight};
  return out;
}

std::string ProgramVersionText(std::string_view versionCaption) {
  // Skip seven characters, not bytes: the caption is Cyrillic UTF-8.
  std::size_t pos = 0;
  // Only lead bytes are counted, and continuation bytes (10xxxxxx) are skipped. "Версия 1.8.3"
  // leaves "1.8.3" after 13 bytes.
  for (int chars = 0; chars < 7 && pos < versionCaption.size(); ++chars) {
    ++pos;
    while (pos < versionCaption.size() && (static_cast<unsigned char>(versionCaption[pos]) & 0xC0) == 0x80) ++pos;
  }
  return " (версия программы " + std::string(versionCaption.substr(pos)) + ")";
}

}  // namespace vedograf::app
