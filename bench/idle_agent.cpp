// The idle agent's cost: resident memory and CPU of the orvik process in normal mode against the
// peers, sampled between and across its job runs. Goals: CPU below 0.5 % of a core over the
// whole time, own memory at most 8 MiB and proportional memory at most 20 MiB, both averages.
// Also prints how many lines the agent's log grew by while idle (no goal). With --outage the
// central server is stopped once the agent runs: the same figures for a shop cut off from it.
//
//   idle_agent [seconds] [--outage]   (default 180)
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "agent_shop.h"
#include "bench_measure.h"

namespace {

constexpr double kCpuPercent = 0.5, kOwnMiB = 8, kProportionalMiB = 20;

// Resident memory split the way it matters: Rss counts the clean pages of shared libraries
// (gRPC, OpenSSL, ...) that every process using them shares and the system can drop at will;
// Anonymous is the agent's own memory; Pss charges shared pages in proportion to their users.
struct Memory {
  double rss = 0, anonymous = 0, pss = 0;  // MiB
};

Memory ResidentMemory(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory memory;
  for (std::string line; std::getline(rollup, line);) {
    const auto kib = [&](const char* key) { return std::stod(line.substr(std::string(key).size())) / 1024.0; };
    if (line.rfind("Rss:", 0) == 0) memory.rss = kib("Rss:");
    if (line.rfind("Pss:", 0) == 0) memory.pss = kib("Pss:");
    if (line.rfind("Anonymous:", 0) == 0) memory.anonymous = kib("Anonymous:");
  }
  return memory;
}

int Threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 180;
  const bool outage = argc > 2 && std::string(argv[2]) == "--outage";
  orvik::test::AgentShop shop;
  auto agent = shop.StartAgent();
  while (shop.Log().find("----------同步定时任务已开启") == std::string::npos) {
    if (!agent.Running()) {
      std::fprintf(stderr, "the agent ended during start-up:\n%s\n", shop.Log().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (outage) shop.Central().Stop();
  // Let start-up settle before measuring the steady state.
  std::this_thread::sleep_for(std::chrono::seconds(15));

  const auto logLines = [&] { return std::ranges::count(shop.Log(), '\n'); };
  const auto linesBefore = logLines();
  const pid_t pid = agent.Pid();
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = orvik::bench::CpuSeconds(pid);
  Memory peak, sum;
  int samples = 0, threadsMax = 0;
  for (int second = 0; second < seconds; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Memory now = ResidentMemory(pid);
    peak = {std::max(peak.rss, now.rss), std::max(peak.anonymous, now.anonymous), std::max(peak.pss, now.pss)};
    sum = {sum.rss + now.rss, sum.anonymous + now.anonymous, sum.pss + now.pss};
    threadsMax = std::max(threadsMax, Threads(pid));
    ++samples;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = orvik::bench::CpuSeconds(pid) - cpuStart;
  std::printf("idle agent over %.0f s: resident %.1f MiB average, %.1f MiB peak (own memory %.1f MiB average, "
              "%.1f MiB peak; proportional %.1f MiB average); CPU %.3f s = %.3f%% of a core; threads at most %d\n",
              wall, sum.rss / samples, peak.rss, sum.anonymous / samples, peak.anonymous, sum.pss / samples, cpu,
              100.0 * cpu / wall, threadsMax);
  const auto linesAfter = logLines();
  const auto written = linesAfter - linesBefore;
  std::printf("log: %td lines in all, %td written while idle (%.1f a minute)\n", linesAfter, written,
              60.0 * static_cast<double>(written) / wall);
  agent.Kill();
  const double cpuPercent = 100.0 * cpu / wall, own = sum.anonymous / samples, proportional = sum.pss / samples;
  return orvik::bench::Outcome(
      fmt::format("CPU {:.2f} %; own memory {:.1f} MiB; proportional {:.1f} MiB", cpuPercent, own, proportional),
      fmt::format("< {} %; <= {} MiB; <= {} MiB", kCpuPercent, kOwnMiB, kProportionalMiB),
      cpuPercent < kCpuPercent && own <= kOwnMiB && proportional <= kProportionalMiB);
}
