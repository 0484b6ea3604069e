#pragma once
// The base-table job: each run downloads the tables the server reports as changed and uploads
// local changes; every 61st tick, busy ticks included, runs a full check of all tables instead.
#include <atomic>
#include <chrono>
#include <functional>

#include "jobs/guarded_job.h"

namespace orvik {

inline constexpr int kBaseTableBusyTicksTolerated = 19;
inline constexpr int kTicksBetweenCheckPasses = 60;

class BaseTableJob {
 public:
  struct Passes {
    std::function<void()> incremental;
    std::function<void()> check;
  };

  explicit BaseTableJob(Passes passes, std::chrono::milliseconds stallLimit = kRunStallLimit);

  void Tick();

  int Times() const { return job_.Times(); }
  int CheckTimes() const { return syncCheckTimes_.load(); }

 private:
  void Run();

  Passes passes_;
  std::atomic<int> syncCheckTimes_{0};
  GuardedJob job_;
};

}  // namespace orvik
