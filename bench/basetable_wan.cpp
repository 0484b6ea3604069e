// A 100,000-row full copy over a 50 ms round trip to the central server, against the same copy
// over loopback in the same run: the central reference server runs in a network namespace joined
// to this host by a delayed link (delayed_link.sh: vde_switch and wirefilter, as this kernel has
// no netem). Goals: the wall-clock ratio of the medians of two rounds each, and the extra peak
// memory of the downloading process over the delayed link. Needs root (network namespaces).
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "central_download.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"

namespace {

constexpr const char* kCentralRole = "--central";
constexpr int kRows = 100'000;
constexpr int kStaleRows = 10;
constexpr int kRounds = 2;
constexpr int kOneWayDelayMs = 25;
constexpr const char* kNamespace = "orvwan-c";
constexpr const char* kCentralHost = "10.213.0.2";
constexpr double kRatioGoal = 1.3;
constexpr double kMemoryGoalMiB = 32;

std::string LinkScript() { return std::string(ORVIK_SOURCE_DIR) + "/bench/delayed_link.sh"; }

// The delayed link, up for the benchmark's life.
class DelayedLink {
 public:
  explicit DelayedLink(std::string dir) : dir_(std::move(dir)) {
    up_ = std::system(fmt::format("bash '{}' up '{}' {}", LinkScript(), dir_, kOneWayDelayMs).c_str()) == 0;
  }
  ~DelayedLink() { (void)std::system(fmt::format("bash '{}' down '{}'", LinkScript(), dir_).c_str()); }
  DelayedLink(const DelayedLink&) = delete;
  DelayedLink& operator=(const DelayedLink&) = delete;
  bool Up() const { return up_; }

 private:
  std::string dir_;
  bool up_ = false;
};

// The central role, inside the namespace: the server with the rows, until it is killed.
int ServeCentral(const std::string& host) {
  auto server = orvik::bench::StartCentralWithRows(kRows, host);
  if (!server) return 1;
  std::printf("central: %d\n", server->Port());
  std::fflush(stdout);
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == orvik::bench::kDownloadRole) {
    return orvik::bench::RunDownload(argv[2], argv[3]);
  }
  if (argc == 3 && std::string(argv[1]) == kCentralRole) return ServeCentral(argv[2]);

  orvik::test::ScratchFolder folder;
  DelayedLink link((folder.path() / "link").string());
  if (!link.Up()) {
    std::fprintf(stderr, "the delayed link could not be set up (root and vde2 needed)\n");
    return 1;
  }
  orvik::test::ChildProcess far("/usr/sbin/ip", {"netns", "exec", kNamespace,
                                                std::filesystem::read_symlink("/proc/self/exe").string(), kCentralRole,
                                                kCentralHost});
  const auto farLine = far.WaitForLine("central: ", std::chrono::seconds(600));
  if (!farLine) {
    std::fprintf(stderr, "the central server behind the delayed link did not start:\n%s\n", far.Stderr().c_str());
    return 1;
  }
  const std::string farAddress = fmt::format("{}:{}", kCentralHost, std::stoi(farLine->substr(9)));
  auto near = orvik::bench::StartCentralWithRows(kRows);
  if (!near) return 1;
  const std::string nearAddress = "127.0.0.1:" + std::to_string(near->Port());

  orvik::test::EmulatorProcess::Options options;
  options.initSql = orvik::bench::DownloadShopSql();
  orvik::test::EmulatorProcess emulator(options);
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;
  orvik::bench::FillBenchTable(db, kRows + kStaleRows);

  std::vector<double> nearSeconds, farSeconds;
  double farExtraMiB = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const bool overLink : {false, true}) {
      if (!db.Exec("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = -1 where F_TABLENAME = 'T_BENCH'")) return 1;
      orvik::bench::DownloadFigures figures;
      if (!orvik::bench::DownloadInChild(emulator.ConnectionString(), overLink ? farAddress : nearAddress, figures)) {
        return 1;
      }
      const double extraMiB = double(figures.peakAfterKiB - figures.peakBeforeKiB) / 1024.0;
      std::printf("round %d, %s: %.1f s, +%.1f MiB\n", round + 1, overLink ? "50 ms round trip" : "loopback",
                  figures.seconds, extraMiB);
      std::fflush(stdout);
      (overLink ? farSeconds : nearSeconds).push_back(figures.seconds);
      if (overLink) farExtraMiB = std::max(farExtraMiB, extraMiB);
    }
  }
  const double ratio = Median(farSeconds) / Median(nearSeconds);
  return orvik::bench::Outcome(
      fmt::format("{:.2f} ({:.1f} s vs {:.1f} s on loopback), +{:.1f} MiB", ratio, Median(farSeconds),
                  Median(nearSeconds), farExtraMiB),
      fmt::format("<= {:.1f}, <= {:.0f} MiB", kRatioGoal, kMemoryGoalMiB),
      ratio <= kRatioGoal && farExtraMiB <= kMemoryGoalMiB);
}
