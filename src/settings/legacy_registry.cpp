/*
 * Takes over the settings an older installation kept in one registry key. ReadRegistryData opens
 * the key, and ReadValues applies each value to the form in a fixed order through a TReader,
 * calling each form handler right after the values it depends on. The reader's first failure makes
 * every later read fail, so the values applied before it stay on the form. TMemoryRegistry holds
 * keys in a map by full path, and PlatformRegistry returns a registry in which no key opens.
 * ParseCommaText splits the values that hold lists.
 */
#include "settings/legacy_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/day_parts.h"
#include "core/text_encoding.h"

namespace vedograf::settings {

namespace {

// NUL is left out of the range, so ParseCommaText's blank skipping stops at an embedded NUL and
// its main loop can end there.
bool IsSpaceOrControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

// Reads the values of one open key, each by the kind the takeover expects;
// the first failure sticks, and every later read then fails at once.
class TReader {
 public:
  explicit TReader(const IRegistry& registry) : registry_(registry) {}

  bool Ok() const { return ok_; }

  // A missing text value is no failure: `out` is emptied and reading goes on. Only a value of
  // another kind fails.
  bool Text(std::string_view name, std::string& out) {
    if (!ok_) return false;
    const auto v = registry_.ReadValue(name);
    if (!v) {
      out.clear();
      return true;
    }
    if (v->Type != TRegType::String && v->Type != TRegType::ExpandString) return Fail();
    out = v->Text;
    return true;
  }

  // Unlike Text, a missing value fails here.
  bool Integer(std::string_view name, int& out) {
    if (!ok_) return false;
    const auto v = registry_.ReadValue(name);
    if (!v || v->Type != TRegType::DWord) return Fail();
    // The DWORD's bits are taken as signed, so 0xFFFFFFFF reads as -1, and the callers' range
    // checks then deal with it.
    out = static_cast<std::int32_t>(v->Number);
    return true;
  }

  bool Flag(std::string_view name, bool& out) {
    int v = 0;
    if (!Integer(name, v)) return false;
    out = v != 0;
    return true;
  }

  // Only an 8-byte binary is accepted.
  bool DateTime(std::string_view name, double& out) {
    if (!ok_) return false;
    const auto v = registry_.ReadValue(name);
    if (!v || v->Type != TRegType::Binary || v->Bytes.size() != 8) return Fail();
    std::uint64_t bits = 0;
    // The bytes are read little-endian: Bytes[7] is shifted in first and ends up as the top byte,
    // matching TRegValue::DateTime.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | v->Bytes[static_cast<std::size_t>(i)];
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    out = d;
    return true;
  }

  // A missing value becomes empty text and so an empty list.
  bool List(std::string_view name, std::vector<std::string>& out) {
    std::string text;
    if (!Text(name, text)) return false;
    out = ParseCommaText(text);
    return true;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }

  const IRegistry& registry_;
  bool ok_ = true;
};


// Brings one side of the window onto the screen: below 0 becomes 0, then a
// window sticking out past the far edge is moved back to touch it.
int OntoScreen(int pos, int size, int screen) {
  // Example with screen 800 and size 100: pos -10 becomes 0, and pos 750 becomes 700. ReadGeometry
  // caps the size at the screen first, so the result does not go below 0 there.
  if (pos < 0) pos = 0;
  if (pos + size > screen) pos = screen - size;
  return pos;
}

// Keeps the splitter SplitterMinSize away from both sides, and the far bound is applied last.
// Example with min 30, width 5 and client 200: a value of 190 becomes 165.
int HoldSplit(int value, int client, const TWindowMetrics& m) {
  if (value < m.SplitterMinSize) value = m.SplitterMinSize;
  if (value > client - m.SplitterMinSize - m.SplitterWidth) value = client - m.SplitterMinSize - m.SplitterWidth;
  return value;
}

// The window's place and size, held on the screen and its splitters within
// the window.
bool ReadGeometry(TReader& r, TWindowGeometry& g, const TRegistryMetrics& m) {
  int height = 0, width = 0, left = 0, top = 0, lwidth = 0, theight = 0;
  if (!r.Integer("Height", height)) return false;
  g.Height = std::min(height, m.ScreenHeight);
  // Example: a stored height of 0 with a frame of 30 gives 420 + 30 = 450.
  if (g.Height - m.FrameHeight < 1) g.Height = m.FallbackClientHeight + m.FrameHeight;
  if (!r.Integer("Width", width)) return false;
  g.Width = std::min(width, m.ScreenWidth);
  if (g.Width - m.FrameWidth < 1) g.Width = m.FallbackClientWidth + m.FrameWidth;
  // Both are read before either one is placed, and each is placed with the size already held on
  // the screen.
  if (!r.Integer("Left", left) || !r.Integer("Top", top)) return false;
  g.Left = OntoScreen(left, g.Width, m.ScreenWidth);
  g.Top = OntoScreen(top, g.Height, m.ScreenHeight);
  if (!r.Integer("LWidth", lwidth)) return false;
  // The splitters are held within the client area, which is the window without its frame, so they
  // follow the capped size.
  g.LWidth = HoldSplit(lwidth, g.Width - m.FrameWidth, m);
  if (!r.Integer("THeight", theight)) return false;
  g.THeight = HoldSplit(theight, g.Height - m.FrameHeight, m);
  return true;
}

// The time choice and the zone in quarter hours (beyond +-12 h: zero).
bool ReadTimeZone(TReader& r, TFormState& f) {
  int timeType = 0, zone = 0;
  if (!r.Integer("TimeType", timeType)) return false;
  f.TimeRadioGroup = (timeType < 0 || timeType > 2) ? 1 : timeType;
  if (!r.Integer("TimeZone", zone)) return false;
  // Example: -22 quarters gives "-", 22 / 4 = 5 hours and 22 - 20 = 2 quarters.
  if (zone > 48 || zone < -48) zone = 0;
  f.SignButton = zone < 0 ? "-" : "+";
  const int magnitude = std::abs(zone);
  f.HoursCSpinEdit = magnitude / 4;
  f.MinutesComboBox = magnitude - 4 * f.HoursCSpinEdit;
  return true;
}

bool ReadValues(TReader& r, TFormState& f, ISettingsHandlers& h, const TRegistryMetrics& m) {
  if (!r.Text("BaseFileName", f.OpenDialog1.FileName)) return false;
  if (!r.Text("PointsFileName", f.OpenDialog2.FileName)) return false;
  double v = 0.0;
  if (!r.DateTime("SDate", v)) return false;
  // The date pickers keep only the whole day, and the time pickers keep only the fraction of a
  // day.
  f.SDDateTimePicker = WholeDay(v);
  if (!r.DateTime("STime", v)) return false;
  f.STDateTimePicker = TimeOfDay(v);
  if (!r.DateTime("FDate", v)) return false;
  f.FDDateTimePicker = WholeDay(v);
  if (!r.DateTime("FTime", v)) return false;
  f.FTDateTimePicker = TimeOfDay(v);

  if (!r.Flag("GenerateWayReport", f.WayCheckBox) || !r.Flag("GenerateDaysReport", f.DaysCheckBox) ||
      !r.Flag("GeneratePowerupReport", f.PowerupCheckBox))
    return false;

  if (!r.Flag("GenerateNavLackReport", f.NavLackCheckBox) || !r.Flag("NavFilterPoints", f.NavFilterCheckBox) ||
      !r.Text("MinNavTime", f.MinNavTimeEdit))
    return false;
  // The handlers of a group run only after its flags and edit text are all set, the filter's
  // handler before the report's.
  h.NavFilterCheckBoxClick();
  h.NavLackCheckBoxClick();

  if (!r.Flag("GeneratePointReport", f.PointsCheckBox) || !r.Flag("FilterPoints", f.FilterCheckBox) ||
      !r.Text("MinTime", f.MinTimeEdit))
    return false;
  h.FilterCheckBoxClick();
  h.PointsCheckBoxClick();

  if (!r.Flag("GenerateStopReport", f.StopsCheckBox) || !r.Flag("FilterStops", f.TimeFilterCheckBox) ||
      !r.Text("MinStopTime", f.MinStopTimeEdit) || !r.Text("MaxSpeed", f.MaxSpeedEdit))
    return false;
  h.TimeFilterCheckBoxClick();
  h.StopsCheckBoxClick();

  if (!r.Flag("GenerateSensorsReport", f.SensorsCheckBox)) return false;
  // The inputs are keyed In1 to In5. A state outside 0..1 becomes 0, and the name is cut to
  // kInputNameMaxChars.
  for (int n = 0; n < 5; ++n) {
    const std::string stem = "In" + std::to_string(n + 1);
    int state = 0;
    std::string name;
    if (!r.Flag(stem, f.InCheckBox[n]) || !r.Integer(stem + "State", state) || !r.Text(stem + "Name", name))
      return false;
    f.InComboBox[n] = (state < 0 || state > 1) ? 0 : state;
    f.InLabel[n] = CutChars(name, kInputNameMaxChars);
    h.InCheckBoxClick(n + 1);
  }
  // These two have no registry value and are set to fixed values.
  f.SensorFilterCheckBox = false;
  f.MinSensorTimeEdit = "30";
  h.SensorFilterCheckBoxClick();
  h.SensorsCheckBoxClick();

  if (!ReadTimeZone(r, f)) return false;
  h.TimeRadioGroupClick();

  if (!r.Flag("OpenBase", f.BaseOpenCheckBox) || !r.Flag("OpenCPoints", f.CPointsOpenCheckBox)) return false;
  if (!r.List("SelectedPoints", f.SavedPointsText) || !r.List("SelectedObjects", f.SavedObjectsText)) return false;

  if (!ReadGeometry(r, f.Geometry, m)) return false;

  // The registry never held these; they get fixed values.
  f.SpeedThresholdEdit = "80";
  f.SpeedExcessCheckBox = true;
  f.SpeedFilterCheckBox = true;
  f.MinSpeedTimeEdit = "30";
  h.SpeedFilterCheckBoxClick();
  h.SpeedExcessCheckBoxClick();
  f.AnalogInputsCheckBox = true;
  // The three analog inputs are ticked, with delta "1", and named AN_IN1 to AN_IN3.
  for (int n = 0; n < 3; ++n) {
    f.AnInCheckBox[n] = true;
    f.AnInEdit[n] = "1";
    f.AnInLabel[n] = "AN_IN" + std::to_string(n + 1);
    h.AnInCheckBoxClick(n + 1);
  }
  f.ReportsPageControl = 0;
  return true;
}

}  // namespace

// Stores the double's bits with the low byte first, the order TReader::DateTime reads back.
TRegValue TRegValue::DateTime(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  return Bin(std::move(bytes));
}

bool TMemoryRegistry::OpenKeyReadOnly(std::string_view key) {
  // Every attempt is counted, a failing one too. A missing key leaves any key opened before it
  // open.
  ++Opens;
  if (Keys.find(key) == Keys.end()) return false;
  open_ = std::string(key);
  return true;
}

std::optional<TRegValue> TMemoryRegistry::ReadValue(std::string_view name) const {
  // The open path is looked up again on each read, so after a DeleteKey each read gives nullopt.
  if (!open_) return std::nullopt;
  const auto key = Keys.find(*open_);
  if (key == Keys.end()) return std::nullopt;
  const auto value = key->second.find(std::string(name));
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

bool TMemoryRegistry::DeleteKey(std::string_view key) {
  // A refusal returns before anything is erased.
  if (DeleteRefused) return false;
  const std::string prefix = std::string(key) + "\\";
  bool found = false;
  for (auto it = Keys.begin(); it != Keys.end();) {
    // Matches the key itself and the paths under it: deleting "A\B" erases "A\B\C" but not "A\BC".
    if (it->first == key || it->first.compare(0, prefix.size(), prefix) == 0) {
      it = Keys.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

namespace {

// With no key opening, ReadRegistryData returns false before it touches the form.
class TNoRegistry : public IRegistry {
 public:
  bool OpenKeyReadOnly(std::string_view) override { return false; }
  std::optional<TRegValue> ReadValue(std::string_view) const override { return std::nullopt; }
  void CloseKey() override {}
  bool DeleteKey(std::string_view) override { return false; }
};

}  // namespace

std::unique_ptr<IRegistry> PlatformRegistry() { return std::make_unique<TNoRegistry>(); }

std::vector<std::string> ParseCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (p < n && IsSpaceOrControl(text[p])) ++p;
  };
  skipBlanks();
  // A NUL ends the text.
  while (p < n && text[p] != '\0') {
    std::string item;
    if (text[p] == '"') {
      ++p;
      // A quote that is never closed runs to the end of the text.
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && text[p] == ',') {
      // Only a comma at the very end adds an empty item here. "a,,b" gives "a", "", "b" because
      // the second comma starts an unquoted item of length 0.
      if (p + 1 >= n || text[p + 1] == '\0') items.emplace_back();
      do {
        ++p;
      } while (p < n && IsSpaceOrControl(text[p]));
    }
  }
  return items;
}

bool ReadRegistryData(IRegistry& registry, TFormState& form, ISettingsHandlers* handlers,
                      const TRegistryMetrics& metrics) {
  // With no key, the form is left untouched.
  if (!registry.OpenKeyReadOnly(kLegacyKey)) return false;
  // A default ISettingsHandlers stands in for a null one, so ReadValues calls its handlers without
  // checks.
  ISettingsHandlers none;
  TReader reader(registry);
  const bool ok = ReadValues(reader, form, handlers != nullptr ? *handlers : none, metrics);
  // The key is closed whether or not every value was read.
  registry.CloseKey();
  return ok;
}

// The result is dropped: a missing key and a refused delete go unreported.
void DeleteRegistryData(IRegistry& registry) { (void)registry.DeleteKey(kLegacyKey); }

}  // namespace vedograf::settings
