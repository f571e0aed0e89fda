/*
 * Reads the job file of unattended runs into TReportParams, one per valid line, and picks the
 * -auto and -file switches from the command line. ReadAutoFile loads the file up to kJobFileBytes,
 * converts it with ToUtf8FromWindows, strips a byte order mark, splits the text on newlines and
 * hands each line to DecodeParams. DecodeParams keys up to five tokens by their first two letters,
 * fills missing dates and times from the form's pickers and converts the interval with the
 * context's TimeBias. Every problem is reported through ctx.Services.ShowError.
 */
#include "run/job_file.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/day_parts.h"
#include "core/request_params.h"
#include "core/text_encoding.h"
#include "core/user_services.h"
#include "settings/form_state.h"
#include "run/request.h"
#include "settings/date_text.h"

namespace vedograf {
namespace {

// ASCII only: bytes of Cyrillic letters pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Characters, not bytes: a Cyrillic letter is one character of the token.
std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes. Example: 'ONЖ' is four bytes but three
  // characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

enum TKey { kOn, kSd, kSt, kFd, kFt, kKeyCount };

}  // namespace

TCommandLine ProcessCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The argument after -file is not skipped, so it is tested as a switch too; a later -file
    // replaces the earlier name.
    const std::string a = Lower(args[i]);
    if (a == "-auto") {
      cl.AutoMode = true;
      continue;
    }
    if (a == "-file" && i + 1 < args.size()) {
      cl.AutoFileName = args[i + 1];
      cl.AutoFileGiven = true;
    }
  }
  return cl;
}

bool DecodeParams(std::string_view line, const TJobContext& ctx, TReportParams& params) {
  bool valid = true;
  std::array<std::string_view, 5> tokens{};
  std::size_t pos = 0;
  // Only the first five tokens are read; any text after them is ignored without a message.
  for (std::string_view& token : tokens) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    token = line.substr(start, pos - start);
  }

  std::array<std::string, kKeyCount> values;
  const std::string fileName(ctx.FileName);
  for (std::string_view token : tokens) {
    if (token.empty()) continue;
    int key = -1;
    // A key needs a value after its two letters, so a bare 'ON' counts as unknown.
    if (CharCount(token) > 2) {
      const char first = Upper(token[0]);
      const char second = Upper(token[1]);
      if (first == 'O' && second == 'N') key = kOn;
      else if (first == 'S' && second == 'D') key = kSd;
      else if (first == 'S' && second == 'T') key = kSt;
      else if (first == 'F' && second == 'D') key = kFd;
      else if (first == 'F' && second == 'T') key = kFt;
    }
    // An unknown token is reported, but the line stays valid.
    if (key < 0) {
      ctx.Services.ShowError("Неизвестный параметр \"" + std::string(token) + "\"\r\nв файле " + fileName);
      continue;
    }
    // The value starts after the first two bytes; a repeated key keeps only its last value.
    values[key] = std::string(token.substr(2));
  }

  std::int32_t objNum = ReadIntValue(values[kOn], 0);
  if (objNum < 1) {
    ctx.Services.ShowError("Не определен номер объекта \"" + values[kOn] + "\"");
    valid = false;
    // Later messages for this line then name object 0.
    objNum = 0;
  } else {
    params.ObjNum = objNum;
  }

  const std::string suffix = "\" для объекта №" + std::to_string(objNum) + "\r\nв файле " + fileName;
  // An empty value takes the form's picker: its whole-day part for dates and its time of day for
  // times.
  auto date = [&](const std::string& text, double picker, double& out) {
    if (text.empty()) {
      out = WholeDay(picker);
    } else if (!TryParseDate(text, out)) {
      ctx.Services.ShowError("Нeвозможно декодировать дату \"" + text + suffix);
      valid = false;
    }
  };
  auto time = [&](const std::string& text, double picker, double& out) {
    if (text.empty()) {
      out = TimeOfDay(picker);
    } else if (!TryParseTime(text, out)) {
      ctx.Services.ShowError("Нeвозможно декодировать время \"" + text + suffix);
      valid = false;
    }
  };
  double sd = 0.0, st = 0.0, fd = 0.0, ft = 0.0;
  date(values[kSd], ctx.Form.SDDateTimePicker, sd);
  time(values[kSt], ctx.Form.STDateTimePicker, st);
  date(values[kFd], ctx.Form.FDDateTimePicker, fd);
  time(values[kFt], ctx.Form.FTDateTimePicker, ft);
  // Checked as the main interval is: a reversed or empty interval would
  // make a workbook of empty tables under an impossible period.
  if (valid && !(fd + ft > sd + st)) {
    // Example: SD01.03.2010 ST08:00 FD01.03.2010 FT08:00 gives equal bounds and is refused.
    ctx.Services.ShowError("Конечное время должно быть больше начального для объекта №" + std::to_string(objNum) +
                           "\r\nв файле " + fileName);
    valid = false;
  }
  if (valid) {
    // Begin and End are written only for a valid line, while ObjNum may already be set on an
    // invalid one.
    TRequestParams zone;
    zone.TimeBias = ctx.TimeBias;
    params.Begin = zone.ToUtc(sd + st);
    params.End = zone.ToUtc(fd + ft);
  }
  return valid;
}

int ReadAutoFile(const TJobContext& ctx, TPersonalParams& personal) {
  // The name is the first thing taken: without memory for it there is no
  // reading at all, and the program's own memory message is due.
  std::string path;
  std::string text;
  try {
    path = ctx.FileName;
    // Only a regular file: a directory or a device would read as nothing or hang.
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
      ctx.Services.ShowError("Невозможно открыть файл " + path);
      return 1;
    }
    // Read in pieces up to one byte past the bound, which tells a file that
    // is too large, also one that grows while it is read.
    std::string raw;
    char piece[65536];
    // At most one 64 KiB piece past the bound is held before reading stops.
    while (raw.size() <= kJobFileBytes && in.read(piece, sizeof piece).gcount() > 0) {
      raw.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    // End of file sets only failbit; badbit marks a real read error.
    if (in.bad() || raw.size() > kJobFileBytes) {
      ctx.Services.ShowError("Невозможно открыть файл " + path);
      return 1;
    }
    text = ToUtf8FromWindows(raw);
  } catch (const std::bad_alloc&) {
    ctx.Services.ShowError("Недостаточно памяти для работы программы!");
    return 2;
  }
  // The mark is looked for after conversion, in its UTF-8 form.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

  try {
    std::size_t from = 0;
    // A last line without a newline is still decoded; a trailing newline adds no empty line,
    // because the loop ends once from passes the end.
    for (std::size_t lines = 0; from < text.size(); ++lines) {
      // Lines already appended are kept when this throws.
      if (lines == kJobFileLines) throw std::length_error("too many job lines");
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + from, end - from);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      TReportParams p;
      if (DecodeParams(line, ctx, p)) personal.push_back(p);
      else if (ctx.RefusedLines != nullptr) ++*ctx.RefusedLines;
      from = end + 1;
    }
  } catch (const std::exception&) {
    // Any std::exception from decoding, bad_alloc included, returns 1.
    ctx.Services.ShowError("Ошибка при считывании параметров из файла " + path);
    return 1;
  }
  return 0;
}

}  // namespace vedograf
