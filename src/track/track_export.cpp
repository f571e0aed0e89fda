/*
 * Writes each object's track to a GPX, KML or GeoJSON file. BeginObject empties the three scratch
 * parts. Fix appends each accepted fix's time, position and speed to them; GPX uses only the first
 * part. EndObject writes stop and speed-excess points into the file head, then WriteTrack copies
 * the parts into the TOutFile's track scratch. TOutFile sends the head to the file as it grows,
 * and on Close appends the tracks and the closing tail before publishing the file under a free
 * name. In single mode one file takes every object until Finish; otherwise each EndObject closes
 * its own file.
 */
#include "track/track_export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

#include "areas/control_point.h"
#include "calc/obj_report.h"
#include "core/datetime.h"
#include "core/new_file.h"
#include "core/record.h"

namespace vedograf {
namespace {

namespace fs = std::filesystem;

// errno is read only when the exception is built, so this must be called straight after the
// failing call, before anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Numbers as the formats want them whatever the process locale: a point, no
// grouping.
std::string Number(double v, int decimals) {
  char buf[64];
  // std::to_chars ignores the locale. NaN and infinities are written as zero, so Number(55.75, 7)
  // gives "55.7500000" and Number(NaN, 1) gives "0.0".
  const auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(v) ? v : 0.0, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// The time is formatted as given and marked UTC with a trailing Z.
std::string UtcText(double t) { return FormatDateTime("yyyy-mm-ddThh:nn:ss", t) + "Z"; }

// Text for XML 1.0: markup characters escaped, control characters it cannot
// carry turned into blanks.
std::string Xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Tab and newline are kept, while other bytes below 0x20 (carriage return among them) become
      // blanks. Bytes from 0x80 up pass unchanged, so UTF-8 names survive.
      default: out += (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') ? ' ' : c;
    }
  }
  return out;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xF];
      out += hex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Duration(double days) {
  // Takes days and rounds to whole seconds; hours are not wrapped at 24. For example, 0.0625 day
  // is 5400 s, giving "1:30:00".
  const long long s = std::llround(days * 86400.0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::FILE* Scratch() {
  // The scratch file has no name and disappears when it is closed or the process exits.
  std::FILE* f = std::tmpfile();
  if (f == nullptr) ThrowErrno("tmpfile");
  return f;
}

void Put(std::FILE* f, const std::string& text) {
  // A short write counts as a failure and throws with the current errno.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) ThrowErrno("write");
}

}  // namespace

// The match is exact and case-sensitive; on false, `format` is left untouched.
bool ParseTrackFormat(const std::string& text, TTrackFormat& format) {
  if (text == "gpx") format = TTrackFormat::Gpx;
  else if (text == "kml") format = TTrackFormat::Kml;
  else if (text == "geojson") format = TTrackFormat::GeoJson;
  else return false;
  return true;
}

// The file being written: its head (points) goes straight to the nameless
// file, its tracks to a scratch file appended at the end, because GPX wants
// every waypoint before the first track.
class TTrackExport::TOutFile {
 public:
  // Members are built in declaration order, so file_ exists before the track scratch is made.
  TOutFile(const fs::path& folder, TTrackFormat format) : file_(folder), format_(format), tracks_(Scratch()) {
    buffer_.reserve(kBuffer);
  }
  ~TOutFile() { std::fclose(tracks_); }
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;

  void Head(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() >= kBuffer) Flush();
  }
  std::FILE* Tracks() { return tracks_; }
  // Counts the features of the head so GeoJSON can place its commas.
  bool FirstHeadFeature() { return headFeatures_++ == 0; }

  // Appends the tracks and `tail`, then names the file `stem` + extension,
  // " (2)" and so on when that is taken.
  fs::path Close(const fs::path& folder, const std::string& stem, const std::string& tail) {
    // The flush comes first so reads see every buffered write, and the seek is also what lets a
    // stream switch from writing to reading.
    if (std::fflush(tracks_) != 0 || std::fseek(tracks_, 0, SEEK_SET) != 0) ThrowErrno("scratch");
    char chunk[1 << 16];
    bool first = true;
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, tracks_)) > 0;) {
      // Every track feature starts with a comma; none is wanted before the first.
      const std::size_t skip = (first && format_ == TTrackFormat::GeoJson && headFeatures_ == 0) ? 1 : 0;
      first = false;
      // Only the first chunk can lose its leading byte, which is the comma WriteTrack puts before
      // every GeoJSON feature.
      Head(std::string(chunk + skip, n - skip));
    }
    if (std::ferror(tracks_) != 0) ThrowErrno("scratch");
    Head(tail);
    Flush();
    const char* ext = format_ == TTrackFormat::Gpx ? ".gpx" : format_ == TTrackFormat::Kml ? ".kml" : ".geojson";
    // Names are tried as "stem.ext", then "stem (2).ext" and upward, until Publish accepts one.
    for (int n = 1; n < 10000; ++n) {
      const fs::path name = folder / (stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ext);
      if (file_.Publish(name)) return name;
    }
    throw std::system_error(EEXIST, std::generic_category(), stem);
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;

  // Loops because write may store only part of the buffer or be interrupted by a signal (EINTR);
  // either way the rest is sent again.
  void Flush() {
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(file_.Fd(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno("write");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  TNewFile file_;
  TTrackFormat format_;
  std::FILE* tracks_;
  std::string buffer_;
  std::size_t headFeatures_ = 0;
};

TTrackExport::TTrackExport(TTrackFormat format, fs::path folder, bool single)
    : format_(format), folder_(std::move(folder)), single_(single) {
  std::error_code ec;
  // A failure to make the folder is held in `ec` rather than thrown here.
  fs::create_directories(folder_, ec);
  // The three parts are made once and reused for every object; BeginObject empties them.
  for (std::FILE*& f : parts_) f = Scratch();
  // In single mode the one file is opened now, so its head holds the points of every object that
  // follows.
  if (single_) OpenFile();
}

TTrackExport::~TTrackExport() {
  for (std::FILE* f : parts_) {
    if (f != nullptr) std::fclose(f);
  }
}

void TTrackExport::OpenFile() {
  // Any previous TOutFile is replaced. The KML head declares the "fix" schema that the speed array
  // in WriteTrack refers to.
  file_ = std::make_unique<TOutFile>(folder_, format_);
  switch (format_) {
    case TTrackFormat::Gpx:
      file_->Head(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<gpx version=\"1.1\" creator=\"Vedograf\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
          "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n");
      break;
    case TTrackFormat::Kml:
      file_->Head(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
          "<Document>\n<Schema id=\"fix\"><gx:SimpleArrayField name=\"speed\" type=\"float\">"
          "<displayName>Скорость, км/ч</displayName></gx:SimpleArrayField></Schema>\n");
      break;
    case TTrackFormat::GeoJson: file_->Head("{\"type\":\"FeatureCollection\",\"features\":[\n"); break;
  }
}

void TTrackExport::CloseFile(const std::string& stem) {
  const char* tail = format_ == TTrackFormat::Gpx   ? "</gpx>\n"
                     : format_ == TTrackFormat::Kml ? "</Document>\n</kml>\n"
                                                    : "\n]}\n";
  // Close appends the tracks and tail and returns the published path; file_ is then reset so
  // Finish cannot close it twice.
  files_.push_back(file_->Close(folder_, stem, tail));
  file_.reset();
}

std::string TTrackExport::IntervalText() const {
  // In single mode the span covers every object, otherwise only the current one. Hyphens replace
  // colons in these file-name times. The local time uses the TimeBias of the most recent object.
  return FormatDateTime("yyyy-mm-dd hh-nn", zone_.ToLocal(single_ ? firstBegin_ : begin_)) + " - " +
         FormatDateTime("yyyy-mm-dd hh-nn", zone_.ToLocal(single_ ? lastEnd_ : end_));
}

void TTrackExport::BeginObject(const TObjReport&, double begin, double end, double timeBias) {
  begin_ = begin;
  end_ = end;
  zone_.TimeBias = timeBias;
  // anyObject_ keeps the zero start values out of the min and max for the first object.
  firstBegin_ = anyObject_ ? std::min(firstBegin_, begin) : begin;
  lastEnd_ = anyObject_ ? std::max(lastEnd_, end) : end;
  anyObject_ = true;
  open_ = true;
  if (!single_) OpenFile();
  for (std::FILE* f : parts_) {
    // Flushing before truncating keeps buffered bytes from being written back after the file is
    // emptied, and the seek moves the position back to the start.
    if (std::fflush(f) != 0 || ::ftruncate(::fileno(f), 0) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
      ThrowErrno("scratch");
    }
  }
  positions_.clear();
  fixCount_ = 0;
}

void TTrackExport::Fix(const TRecord& fix) {
  // The calculators pass over a fix not later than the one before; so does the track.
  if (!positions_.empty() && fix.Time <= positions_.back().Time) return;
  positions_.push_back({fix.Time, fix.Lat, fix.Lon});
  const std::string lat = Number(fix.Lat, 7), lon = Number(fix.Lon, 7), time = UtcText(fix.Time);
  // The separator is used only by the GeoJSON lists, which need commas between items.
  const std::string sep = fixCount_++ == 0 ? "" : ",";
  switch (format_) {
    case TTrackFormat::Gpx:
      // GPX speed is in m/s, so km/h is divided by 3.6; 36 km/h becomes "10.000".
      Put(parts_[0], "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"><time>" + time +
                         "</time><extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>" + Number(fix.Speed / 3.6, 3) +
                         "</gpxtpx:speed></gpxtpx:TrackPointExtension></extensions></trkpt>\n");
      break;
    case TTrackFormat::Kml:
      // gx:Track lists every <when> before every <gx:coord>, in the same order, which is why the
      // fields go to separate parts. Coordinates are written lon, lat, altitude.
      Put(parts_[0], "<when>" + time + "</when>\n");
      Put(parts_[1], "<gx:coord>" + lon + " " + lat + " 0</gx:coord>\n");
      Put(parts_[2], "<gx:value>" + Number(fix.Speed, 1) + "</gx:value>\n");
      break;
    case TTrackFormat::GeoJson:
      Put(parts_[0], sep + "\"" + time + "\"");
      Put(parts_[1], sep + "[" + lon + "," + lat + "]");
      Put(parts_[2], sep + Number(fix.Speed, 1));
      break;
  }
}

void TTrackExport::WriteTrack(const TObjReport& obj, const std::string& title) {
  std::FILE* out = file_->Tracks();
  // Each part holds only the current object, because BeginObject emptied it.
  auto copy = [&](std::FILE* part) {
    if (std::fflush(part) != 0 || std::fseek(part, 0, SEEK_SET) != 0) ThrowErrno("scratch");
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, part)) > 0;) {
      if (std::fwrite(chunk, 1, n, out) != n) ThrowErrno("scratch");
    }
    if (std::ferror(part) != 0) ThrowErrno("scratch");
  };
  switch (format_) {
    case TTrackFormat::Gpx:
      Put(out, "<trk><name>" + Xml(title) + "</name><trkseg>\n");
      copy(parts_[0]);
      Put(out, "</trkseg></trk>\n");
      break;
    case TTrackFormat::Kml:
      Put(out, "<Placemark><name>" + Xml(title) + "</name><gx:Track>\n");
      copy(parts_[0]);
      copy(parts_[1]);
      Put(out, "<ExtendedData><SchemaData schemaUrl=\"#fix\"><gx:SimpleArrayData name=\"speed\">\n");
      copy(parts_[2]);
      Put(out, "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track></Placemark>\n");
      break;
    case TTrackFormat::GeoJson:
      // A line needs two positions; a shorter track has no geometry.
      Put(out, ",\n{\"type\":\"Feature\",\"geometry\":");
      if (fixCount_ >= 2) {
        Put(out, "{\"type\":\"LineString\",\"coordinates\":[");
        copy(parts_[1]);
        Put(out, "]}");
      } else {
        Put(out, "null");
      }
      Put(out, ",\"properties\":{\"object\":" + std::to_string(obj.Number) + ",\"name\":" + Json(title) +
                   ",\"times\":[");
      copy(parts_[0]);
      Put(out, "],\"speeds_kmh\":[");
      copy(parts_[2]);
      Put(out, "]}}");
      break;
  }
}

void TTrackExport::EndObject(const TObjReport& obj, const TControlPointList* areas) {
  // Gives "12 Name", or just "12" when the object has no name.
  const std::string title = std::to_string(obj.Number) + (obj.Name.empty() ? "" : " " + obj.Name);
  // Where the object was at `t`: the last fix not later, else the first.
  auto at = [&](double t) {
    // For fixes at 10, 20 and 30, t = 25 returns the fix at 20 and t = 5 returns the fix at 10.
    // The caller must ensure positions_ is not empty.
    auto it = std::upper_bound(positions_.begin(), positions_.end(), t,
                               [](double v, const TPosition& p) { return v < p.Time; });
    return it == positions_.begin() ? *it : *(it - 1);
  };
  auto point = [&](double t, const std::string& kind, const std::string& name, const std::string& desc,
                   double begin, double end, const std::string& json) {
    const TPosition p = at(t);
    const std::string lat = Number(p.Lat, 7), lon = Number(p.Lon, 7);
    switch (format_) {
      case TTrackFormat::Gpx:
        file_->Head("<wpt lat=\"" + lat + "\" lon=\"" + lon + "\"><time>" + UtcText(begin) + "</time><name>" +
                    Xml(name) + "</name><desc>" + Xml(desc) + "</desc><type>" + kind + "</type></wpt>\n");
        break;
      case TTrackFormat::Kml:
        file_->Head("<Placemark><name>" + Xml(name) + "</name><description>" + Xml(desc) +
                    "</description><TimeSpan><begin>" + UtcText(begin) + "</begin><end>" + UtcText(end) +
                    "</end></TimeSpan><Point><coordinates>" + lon + "," + lat +
                    "</coordinates></Point></Placemark>\n");
        break;
      case TTrackFormat::GeoJson:
        file_->Head(std::string(file_->FirstHeadFeature() ? "" : ",\n") +
                    "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[" + lon + "," + lat +
                    "]},\"properties\":{\"object\":" + std::to_string(obj.Number) + ",\"kind\":\"" + kind +
                    "\",\"name\":" + Json(name) + ",\"begin\":\"" + UtcText(begin) + "\",\"end\":\"" + UtcText(end) +
                    "\"" + json + "}}");
        break;
    }
  };
  auto areaName = [&](std::int32_t area) -> std::string {
    // A negative area, a missing list or an index that Items rejects all give an empty name.
    const TControlPoint* cp = (areas != nullptr && area >= 0) ? areas->Items(static_cast<std::size_t>(area)) : nullptr;
    return cp != nullptr ? cp->Name : std::string();
  };

  if (!positions_.empty()) {
    // The loop is bounded by both the count and the vector size.
    for (std::int32_t i = 0; i < obj.StopCount && static_cast<std::size_t>(i) < obj.Stops.size(); ++i) {
      const TStopRecord& s = obj.Stops[static_cast<std::size_t>(i)];
      if (s.Begin == 0.0) continue;  // the movement after the last stop
      const std::string area = areaName(s.Area);
      point(s.Begin, "stop", "Остановка " + title,
            "Остановка " + Duration(s.End - s.Begin) + (area.empty() ? "" : ", " + area), s.Begin, s.End,
            ",\"duration_s\":" + std::to_string(std::llround((s.End - s.Begin) * 86400.0)) +
                ",\"area\":" + Json(area));
    }
    for (std::int32_t i = 0; i < obj.SpeedExcessCount && static_cast<std::size_t>(i) < obj.SpeedExcesses.size(); ++i) {
      const TSpeedExcess& e = obj.SpeedExcesses[static_cast<std::size_t>(i)];
      // One km/h is 24000 m/day, so 2 400 000 m/day gives 100.0 km/h.
      const double peak = e.PeakSpeed / 24000.0;  // m/day -> km/h
      const std::string area = areaName(e.Area);
      point(e.Begin, "speed", "Превышение скорости " + title,
            "Наибольшая скорость " + Number(peak, 1) + " км/ч, " + Duration(e.End - e.Begin) +
                (area.empty() ? "" : ", " + area),
            e.Begin, e.End, ",\"peak_speed_kmh\":" + Number(peak, 1) + ",\"area\":" + Json(area));
    }
  }

  // Points go into the head before the track reaches the scratch, which gives GPX its
  // waypoints-first order; the track is written even with no fixes.
  WriteTrack(obj, title);
  if (!single_) CloseFile(std::to_string(obj.Number) + " " + IntervalText());
  // Freeing the positions here stops one long object's fixes from holding memory while later
  // objects run.
  positions_.clear();
  positions_.shrink_to_fit();
  open_ = false;
}

void TTrackExport::Finish() {
  // Nothing happens outside single mode, after an earlier Finish, or while an object is still
  // open.
  if (single_ && file_ && !open_) CloseFile("Треки " + IntervalText());
}

}  // namespace vedograf
