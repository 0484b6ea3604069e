#pragma once
// Measuring a benchmark's work, and what every goal benchmark ends with: the measured figure against its goal on the
// last line, and exit status 1 when the goal is missed, so that scripts/bench can gather them in a table. Work is
// measured as CPU time where a ratio of work is asked: unlike wall-clock time it hardly moves when other programs load
// the machine.
#include <sys/types.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvik::bench {

// User plus system time of a process, all its threads, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Cost {
  double wall = 0, cpu = 0;  // seconds
};

// Wall-clock and CPU time of `work` (which tells whether it succeeded; a failure ends the
// benchmark), the CPU time of this process and of `peer` together.
template <class Work>
Cost Measure(pid_t peer, const Work& work) {
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds(getpid()) + CpuSeconds(peer);
  const bool ok = work();
  const Cost cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
                  CpuSeconds(getpid()) + CpuSeconds(peer) - cpuStart};
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return cost;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

// Prints "result: MEASURED (goal GOAL) met" (or MISSED) as the last line; returns the exit status.
inline int Outcome(const std::string& measured, const std::string& goal, bool met) {
  std::printf("result: %s (goal %s) %s\n", measured.c_str(), goal.c_str(), met ? "met" : "MISSED");
  std::fflush(stdout);
  return met ? 0 : 1;
}

// The rounds of a ratio benchmark, `measured` work against its `base`: each round printed as it
// ends, the goal judged by the median CPU-time ratio, with the wall-clock ratios beside it.
class RatioRounds {
 public:
  void Add(const std::string& baseName, const Cost& base, const std::string& measuredName, const Cost& measured) {
    cpuRatios_.push_back(measured.cpu / base.cpu);
    wallRatios_.push_back(measured.wall / base.wall);
    std::printf("round %zu: %s %.3f s (CPU %.2f s), %s %.3f s (CPU %.2f s): ratio %.3f, wall-clock %.3f\n",
                cpuRatios_.size(), baseName.c_str(), base.wall, base.cpu, measuredName.c_str(), measured.wall,
                measured.cpu, cpuRatios_.back(), wallRatios_.back());
  }

  int Outcome(double goal) const {
    const Spread cpu = SpreadOf(cpuRatios_);
    const Spread wall = SpreadOf(wallRatios_);
    std::printf("wall-clock ratio: median %.3f, %.3f to %.3f\n", wall.median, wall.min, wall.max);
    return bench::Outcome(fmt::format("{:.3f} (CPU time, median of {} rounds, {:.3f} to {:.3f})", cpu.median,
                                      cpuRatios_.size(), cpu.min, cpu.max),
                          fmt::format("<= {:.2f}", goal), cpu.median <= goal);
  }

 private:
  std::vector<double> cpuRatios_, wallRatios_;
};

}  // namespace orvik::bench
