#pragma once
// What the report pass hands to a track export: each object's fixes as the
// route calculators see them, then the object's finished stops and speed
// excesses. The driver calls it only when a run asks for tracks.

namespace vedograf {

class TControlPointList;
struct TObjReport;
struct TRecord;

class ITrackSink {
 public:
  virtual ~ITrackSink() = default;
  // `begin`, `end`: the object's interval (UTC); `timeBias`: local minus UTC, days.
  virtual void BeginObject(const TObjReport& obj, double begin, double end, double timeBias) = 0;
  // A fresh fix with a usable position.
  virtual void Fix(const TRecord& fix) = 0;
  // After the calculators' Close: obj.Stops and obj.SpeedExcesses are final.
  virtual void EndObject(const TObjReport& obj, const TControlPointList* areas) = 0;
};

}  // namespace vedograf
