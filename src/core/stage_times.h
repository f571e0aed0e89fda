#pragma once
// Where a report run's time goes, summed over the run for the headless
// command's `--timings`: waiting for the log's rows, calculating, filling the
// sheets and saving the workbooks. Kept by the thread that runs the report.

#include <array>
#include <chrono>
#include <cstddef>

namespace vedograf {

enum class TStage { Read, Compute, Write, Save };

class TStageTimes {
 public:
  using TClock = std::chrono::steady_clock;

  // The process's figures.
  static TStageTimes& Run() {
    static TStageTimes times;
    return times;
  }
  void Add(TStage stage, TClock::duration d) { spent_[static_cast<std::size_t>(stage)] += d; }
  double Seconds(TStage stage) const {
    return std::chrono::duration<double>(spent_[static_cast<std::size_t>(stage)]).count();
  }

 private:
  std::array<TClock::duration, 4> spent_{};
};

// Counts the time until it goes out of scope towards `stage`.
class TStageClock {
 public:
  explicit TStageClock(TStage stage) : stage_(stage), start_(TStageTimes::TClock::now()) {}
  ~TStageClock() { TStageTimes::Run().Add(stage_, TStageTimes::TClock::now() - start_); }
  TStageClock(const TStageClock&) = delete;
  TStageClock& operator=(const TStageClock&) = delete;

 private:
  TStage stage_;
  TStageTimes::TClock::time_point start_;
};

}  // namespace vedograf
