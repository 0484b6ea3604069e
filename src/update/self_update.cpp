/*
 * Decides whether an offered version applies to this agent and, if so, downloads, checks and
 * installs it. Control runs from the offer list through the date and version tests to DoUpdate,
 * which works in a staging folder beside the running executable until the checksum matches.
 * Nothing here restarts the process, so Version keeps its old value after a successful update.
 */
#include "update/self_update.h"

#include <fmt/format.h>

#include <chrono>

#include "config/settings.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "migrate/update_date.h"
#include "net/file_download.h"
#include "net/send_alert.h"
#include "update/file_checksum.h"
#include "update/fresh_folder.h"
#include "update/path_text.h"
#include "update/replace_executable.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

// Logs the error, sends it as a notice and hands it back, so that a failing step can report and
// return in one statement.
Result<void> ReportFailure(const Error& error) {
  Logger.Error("自动更新失败:", {{"错误", error.message}});
  SendNotice(
      fmt::format("自动更新同步程序出错，租户：{} 分店:{} 错误：{}", ClientShortName(), CurShopID, error.message));
  return std::unexpected(error);
}

// The staging folder goes whichever way the update ends.
class RemovedOnExit {
 public:
  explicit RemovedOnExit(fs::path folder) : folder_(std::move(folder)) {}
  ~RemovedOnExit() {
    // Takes the overload that reports through an error code, because an exception must not leave a
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

 private:
  fs::path folder_;
};

}  // namespace

bool CheckUpdateSelf(const std::vector<ClientAppVersion>& offered) {
  for (const ClientAppVersion& entry : offered) {
    // The first match settles the result: if that offer is not yet due or its update fails, later
    // entries are not tried. Entries with the running version are passed over.
    if (entry.Kind == kAgentKind && entry.UpdateVer != Version)
      return UpdateSelf(entry.UpdateDate, entry.UpdateVer, entry.UpdateURL, entry.CheckSum);
  }
  return false;
}

bool UpdateSelf(const std::string& updateDate, const std::string& updateVer, const std::string& updateURL,
                const std::string& checkSum) {
  if (!updateDate.empty()) {
    auto due = ParseUpdateDate(updateDate);
    // An unreadable date must not count as passed: the offer may be meant for later.
    if (!due) {
      Logger.Error("自动更新日期无法识别", {{"日期", updateDate}, {"版本", updateVer}});
      return false;
    }
    // An offer that is not yet due is no error, so it is declined without a log entry.
    if (!UpdateDatePassed(*due, std::chrono::system_clock::now())) return false;
  }
  // Repeated here for callers that do not come through CheckUpdateSelf, which also lets an empty
  // version pass.
  if (updateVer.empty() || updateVer == Version) return false;
  return DoUpdate(updateVer, updateURL, checkSum).has_value();
}

Result<void> DoUpdate(const std::string& updateVer, const std::string& updateURL, const std::string& checkSum) {
  Logger.Info("开始自动更新", {{"版本", updateVer}, {"路径", updateURL}});
  SendNotice(fmt::format("-------更新同步程序，租户id：{} 分店:{} 版本：{} ==> {} --------", ClientShortName(),
                         CurShopID, Version, updateVer));
  // The path fixes both the place of the staging folder and the name of the new file, so it is
  // needed before anything is downloaded.
  auto executable = RunningExecutable();
  if (!executable) return ReportFailure(executable.error());
  auto staging = FreshFolderBeside(*executable, "update");
  if (!staging) return ReportFailure(staging.error());
  // Declared before the download, so it is destroyed after it: the folder goes only when the
  // download object is gone, which matters on Windows, where an open file can block the removal.
  RemovedOnExit removal(*staging);

  auto download = FileDownload::Create(*staging, updateURL);
  if (download) {
    download->Limit({Config.Deployment.MaxDownloadBytes, Config.Deployment.MinFreeDiskBytes});
    // Saving under the executable's own name makes newFile below predictable, whatever the address
    // ends in.
    download->SaveAs(PathText(executable->filename()));
    // A page in place of the executable (404 and the like) is caught by the checksum.
    download->AcceptAnyStatus();
  }
  // A failed Create is turned into a failed download, so that both end in the one check below.
  auto saved = download ? download->Run() : Result<DownloadedFile>(std::unexpected(download.error()));
  if (!saved) {
    Logger.Error("下载自动更新失败:", {{"错误", saved.error().message}});
    return std::unexpected(saved.error());
  }
  const fs::path newFile = *staging / executable->filename();
  // Must come before the swap: a mismatch or an empty checkSum ends the update here with the
  // running executable untouched.
  if (auto checked = CheckFileSum(newFile, checkSum); !checked) return ReportFailure(checked.error());
  if (auto replaced = ReplaceExecutable(*executable, newFile); !replaced) return ReportFailure(replaced.error());
  SendNotice(fmt::format("-------更新同步程序成功，租户：{} 分店:{} 版本：{} ==> {}--------", ClientShortName(),
                         CurShopID, Version, updateVer));
  return {};
}

}  // namespace orvik
