#pragma once
// Tracks for map viewers: GPX 1.1, KML 2.2 or GeoJSON. Each object gives a
// track of its fixes (time, position, speed), its stops as waypoints (begin,
// end, duration, area) and its speed excesses as points (peak speed). Times
// are UTC. Fixes go to scratch files as they arrive, so a month of 10 s fixes
// costs no more memory than the positions the waypoints are placed by; the
// finished file gets its name only when complete and never replaces one.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/request_params.h"
#include "track/track_sink.h"

namespace vedograf {

enum class TTrackFormat { Gpx, Kml, GeoJson };

// "gpx", "kml", "geojson"; false for anything else.
bool ParseTrackFormat(const std::string& text, TTrackFormat& format);

class TTrackExport : public ITrackSink {
 public:
  // Files go to `folder` (made when missing): one per object, or all objects
  // in one when `single`. Throws std::system_error when a file cannot be made
  // or written.
  TTrackExport(TTrackFormat format, std::filesystem::path folder, bool single);
  ~TTrackExport() override;

  void BeginObject(const TObjReport& obj, double begin, double end, double timeBias) override;
  void Fix(const TRecord& fix) override;
  void EndObject(const TObjReport& obj, const TControlPointList* areas) override;
  // Completes and names the single file (when there is one and every object
  // begun has ended).
  void Finish();

  const std::vector<std::filesystem::path>& Files() const { return files_; }

 private:
  struct TPosition {
    double Time, Lat, Lon;
  };
  class TOutFile;

  void OpenFile();
  void CloseFile(const std::string& stem);
  std::string IntervalText() const;
  // The object's track itself, copied from the scratch parts into the file.
  void WriteTrack(const TObjReport& obj, const std::string& title);

  TTrackFormat format_;
  std::filesystem::path folder_;
  bool single_;
  std::unique_ptr<TOutFile> file_;
  // The current object's track in its parts (for KML and GeoJSON the times,
  // positions and speeds are separate lists), written in this order.
  std::FILE* parts_[3] = {};
  std::vector<TPosition> positions_;
  std::size_t fixCount_ = 0;
  double begin_ = 0, end_ = 0, firstBegin_ = 0, lastEnd_ = 0;
  TRequestParams zone_;  // only its time zone: the file names show local times
  bool anyObject_ = false;
  bool open_ = false;  // an object begun and not ended: its file is incomplete
  std::vector<std::filesystem::path> files_;
};

}  // namespace vedograf
