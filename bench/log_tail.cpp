// The log page's tail, GetLastLines(500), on a 1 MB and a 1 GB log: the cost must not grow
// with the file, since only the last blocks are read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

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

BENCHMARK(BM_GetLastLines500)->Arg(int64_t{1} << 20)->Arg(int64_t{1} << 30)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(kFolder, ec);
  return 0;
}
