// The log page's tail, GetLastLines(500), on a 1 MB and a 1 GB log: the cost must not grow
// with the file, since only the last blocks are read. The goal is on the CPU time per call, the
// median of five repetitions on each log.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "log/log_tail.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFolder = fs::temp_directory_path() / "orvik-bench-log-tail";
constexpr std::uintmax_t kWrittenTail = std::uintmax_t{1} << 20;

// A log of `size` bytes whose last megabyte holds real entries; anything before it is a hole
// in the file (quick to make), which the tail never reaches.
fs::path MakeLog(std::uintmax_t size) {
  fs::create_directories(kFolder);
  const fs::path path = kFolder / ("log" + std::to_string(size) + ".log");
  const std::string entry =
      "2024-01-05T10:20:30.123+0800\tinfo\tsync/base_table_down.cpp:42\t同步表完成\t{\"数量\":12,\"表\":\"T_ROOM\"}\n";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
  }
  fs::resize_file(path, size - kWrittenTail);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string tail;
  while (tail.size() + entry.size() <= kWrittenTail) tail += entry;
  tail.append(kWrittenTail - tail.size(), '\n');
  out << tail;
  return path;
}

void BM_GetLastLines500(benchmark::State& state) {
  const auto size = static_cast<std::uintmax_t>(state.range(0));
  const fs::path log = MakeLog(size);
  for (auto _ : state) benchmark::DoNotOptimize(orvik::GetLastLines(log, 500));
  state.SetLabel(size >= (std::uintmax_t{1} << 30) ? "1 GB log" : "1 MB log");
  fs::remove(log);
}

BENCHMARK(BM_GetLastLines500)
    ->Arg(int64_t{1} << 20)
    ->Arg(int64_t{1} << 30)
    ->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);

constexpr double kGoal = 1.5;

// Keeps the CPU time per call of every repetition, by label.
class CpuTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) perCall[run.report_label].push_back(run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> perCall;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CpuTimes times;
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(kFolder, ec);
  if (times.perCall["1 MB log"].empty() || times.perCall["1 GB log"].empty()) return 1;
  const auto small = orvik::bench::SpreadOf(times.perCall["1 MB log"]);
  const auto big = orvik::bench::SpreadOf(times.perCall["1 GB log"]);
  std::printf("CPU time per call: 1 MB log %.1f us (%.1f to %.1f), 1 GB log %.1f us (%.1f to %.1f)\n", small.median,
              small.min, small.max, big.median, big.min, big.max);
  const double ratio = big.median / small.median;
  return orvik::bench::Outcome(fmt::format("{:.2f} (CPU time, medians of 5 repetitions)", ratio),
                               fmt::format("<= {:.1f}", kGoal), ratio <= kGoal);
}
