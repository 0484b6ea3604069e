#include "update/down_file.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <future>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "net/file_download.h"
#include "update/file_checksum.h"
#include "update/package_failure_notice.h"
#include "update/package_folder.h"
#include "update/path_text.h"
#include "update/unpack_package.h"
#include "util/ascii_case.h"
#include "util/folders.h"

namespace orvik {
namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(500);

// Lower-casing first lets "Setup.RAR" count as an archive too.
bool IsRarName(std::string_view name) { return AsciiLower(name).ends_with(".rar"); }

// Runs the transfer, logging its status line once it comes and its progress every 500 ms.
Result<DownloadedFile> RunWithProgress(const FileDownload& download) {
  // Written by the transfer's callback and read by the logging loop on another thread, hence
  // atomic.
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  DownloadWatch watch;
  watch.onResponse = [](const std::string& statusLine) { Logger.Info(fmt::format("  {}\n", statusLine)); };
  watch.onProgress = [&](int64_t bytes, int64_t expected) {
    done = bytes;
    total = expected;
  };
  Logger.Info(fmt::format("Downloading {}...\n", download.Url()));
  auto transfer = std::async(std::launch::async, [&] { return download.Run(watch); });
  // The wait ends as soon as the transfer does, so a download shorter than 500 ms logs no progress
  // line.
  while (transfer.wait_for(kProgressEvery) != std::future_status::ready) {
    const int64_t bytes = done;
    const int64_t expected = total;
    // An expected size of zero or less shows as 0.00% instead of dividing by it; 1500 of 6000
    // bytes shows as 25.00%.
    const double percent = expected > 0 ? 100.0 * static_cast<double>(bytes) / static_cast<double>(expected) : 0.0;
    Logger.Info(fmt::format("  transferred {} / {} bytes ({:.2f}%)\n", bytes, expected, percent));
  }
  return transfer.get();
}

}  // namespace

void DownFile(Database& db, const ClientAppVersion& entry, const FuncCall& callback) {
  if (entry.UpdateURL.empty()) {
    Logger.Error("下载路径为空！");
    return;
  }
  auto folder = PackageFolder(entry.UpdateVer, entry.Kind);
  if (!folder) {
    Logger.Error(kStartDownloadFailed, {{"错误", folder.error().message}, {"文件", entry.UpdateURL}});
    return;
  }
  // A folder that cannot be made fails the download below, which reports it.
  (void)InitFileServer(*folder);
  auto download = FileDownload::Create(Utf8Path("." + *folder), entry.UpdateURL);
  if (!download) {
    Logger.Error(kStartDownloadFailed, {{"错误", download.error().message}, {"文件", entry.UpdateURL}});
    return;
  }
  download->Limit({Config.Deployment.MaxDownloadBytes, Config.Deployment.MinFreeDiskBytes});
  // Lists without checksums (or with other forms) are still served as before.
  if (IsSha256Text(entry.CheckSum)) {
    download->CheckBeforeKeeping([sum = entry.CheckSum](const std::filesystem::path& file) { return CheckFileSum(file, sum); });
  }
  auto saved = RunWithProgress(*download);
  if (!saved) {
    Logger.Error(fmt::format("Download failed: {}\n", saved.error().message));
    SendPackageFailureNotice(entry, fmt::format("下载升级包出错，租户：{} 分店:{} 错误：{} 文件：{}", TenantLabel(),
                                                CurShopID, saved.error().message, entry.UpdateURL));
    return;
  }
  Logger.Info(fmt::format("Download saved to ./{} \n", saved->path));

  std::string storedPath = saved->path;
  if (IsRarName(PathText(Utf8Path(saved->path).filename()))) {
    const DeploymentSettings& limits = Config.Deployment;
    auto unpacked = UnpackPackage(Utf8Path(saved->path), Utf8Path("." + *folder),
                                  {limits.MaxArchiveEntries, limits.MaxUnpackedBytes, limits.MinFreeDiskBytes});
    if (!unpacked) {
      SendPackageFailureNotice(
          entry, fmt::format("解压升级包出错，租户：{} 分店:{} 错误：{}", TenantLabel(), CurShopID, unpacked.error().message));
      return;
    }
    Logger.Info("解压升级包完成", {{"文件", saved->path}, {"数量", static_cast<int64_t>(*unpacked)}});
    storedPath = *folder + "/update.inf";
    if (!Exists("." + storedPath)) {
      SendPackageFailureNotice(entry, fmt::format("升级包中没有update.inf文件，租户：{} 分店:{} 文件：{}", TenantLabel(),
                                                  CurShopID, entry.UpdateURL));
      return;
    }
  }
  // Saved on the queue's task: until the row is written the package counts as missing, and a
  // later run must not start it again.
  if (Save(db, entry, storedPath, callback)) ForgetPackageFailure(entry);
}

}  // namespace orvik
