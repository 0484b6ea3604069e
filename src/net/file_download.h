#pragma once
// Downloads a file into a folder: GET with the proxy from the environment, http and https only
// (at most 5 redirects), the file named by the reply's Content-Disposition filename or else by
// the last element of the URL's path, and never stored outside the folder. A reply that is not
// 2xx is a failure. There is no total time limit, but a transfer that moves less than 1 KB/s
// for the stall window (60 seconds) is abandoned as failed. The body goes into a new hidden
// file beside the target, which is renamed into place once complete and checked: nothing is
// written through a link that holds the name, and a failed transfer leaves no file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "core/result.h"

namespace orvik {

struct DownloadedFile {
  std::string path;        // the folder joined with the file name, "db-migrate/sqls/1.sql"
  std::string statusLine;  // "200 OK"
};

struct DownloadWatch {
  // Once a response has arrived, with its status line.
  std::function<void(const std::string& statusLine)> onResponse;
  // While the transfer runs: bytes done and the expected total (0 while unknown).
  std::function<void(int64_t done, int64_t total)> onProgress;
};

// What a server may make a download store: at most `maxBytes`, and only while the folder's disk
// holds what may still come (the rest of the reply's length, or of `maxBytes` while the reply
// gives no length) plus `minFreeDisk`. None by default.
struct DownloadLimits {
  int64_t maxBytes = std::numeric_limits<int64_t>::max();
  int64_t minFreeDisk = 0;
};

// A check of the complete file before it is put in place (a checksum, for example).
using DownloadCheck = std::function<Result<void>(const std::filesystem::path& file)>;

class FileDownload {
 public:
  // Fails when the URL cannot be parsed.
  static Result<FileDownload> Create(std::filesystem::path folder, std::string url);

  const std::string& Url() const { return url_; }
  // A file of the same name already in the folder is then a failure instead of being replaced.
  void KeepExisting() { keepExisting_ = true; }
  // The file is stored under this name, whatever the reply or the URL say.
  void SaveAs(std::string name) { saveAs_ = std::move(name); }
  // A reply of any status is stored like a successful one; the caller judges the content.
  void AcceptAnyStatus() { acceptAnyStatus_ = true; }
  void Limit(DownloadLimits limits) { limits_ = limits; }
  // A file that fails `check` is a failed transfer.
  void CheckBeforeKeeping(DownloadCheck check) { check_ = std::move(check); }
  // Blocks until the transfer has ended.
  Result<DownloadedFile> Run(const DownloadWatch& watch = {}) const;

 private:
  FileDownload(std::filesystem::path folder, std::string url) : folder_(std::move(folder)), url_(std::move(url)) {}
  std::filesystem::path folder_;
  std::string url_;
  bool keepExisting_ = false;
  bool acceptAnyStatus_ = false;
  std::string saveAs_;
  DownloadLimits limits_;
  DownloadCheck check_;
};

// How long a transfer may stay below 1 KB/s before it is abandoned; 60 seconds unless changed.
void SetDownloadStallWindow(std::chrono::seconds window);

// The file name a reply gives: the filename parameter of Content-Disposition, else the last
// element of the URL's path (percent-decoded). Empty when neither yields a plain file name.
std::string DownloadFileName(const std::string& contentDisposition, const std::string& url);

}  // namespace orvik
