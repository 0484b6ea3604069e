#include "net/file_download.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <optional>
#include <random>

#include "net/curl_call.h"
#include "platform/new_file.h"
#include "util/ascii_case.h"
#include "util/disk_space.h"
#include "util/url_credentials.h"

namespace orvik {
namespace fs = std::filesystem;
namespace {

std::atomic<long> stallSeconds{60};
constexpr long kStallBytesPerSecond = 1024;
// Enough for a file host behind a load balancer or two; a loop ends at once.
constexpr long kMaxRedirects = 5;
// How often a running transfer looks at the disk's free space.
constexpr int64_t kSpaceCheckEvery = 1 << 20;

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::unique_ptr<CURLU, UrlCleanup> ParseUrl(const std::string& url) {
  InitCurlOnce();
  std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
  // Without flags libcurl wants a scheme and one it knows, so "host/a.sql" gives null.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
  return parsed;
}

// The last element of a server-given name, or empty text when that is no plain file name.
std::string PlainFileName(std::string_view name) {
  // Both separators count on every platform: "..\x\a.sql" is cut down to "a.sql".
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  // A colon would name a drive or an alternate stream on Windows; control characters are refused
  // as well.
  for (char c : name)
    if (c == ':' || static_cast<unsigned char>(c) < 0x20) return {};
  return std::string(name);
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a full escape is decoded: "%41" becomes "A", while "%4" at the end or "%zz" stays as it
    // is.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of a parameter of a header such as `attachment; filename="a.sql"`.
std::optional<std::string> HeaderParameter(std::string_view header, std::string_view name) {
  // Parameters start after the first semicolon; the disposition type before it is skipped.
  size_t at = header.find(';');
  while (at != std::string_view::npos) {
    size_t start = header.find_first_not_of(" \t", at + 1);
    if (start == std::string_view::npos) break;
    size_t equals = header.find('=', start);
    if (equals == std::string_view::npos) break;
    std::string_view key = header.substr(start, equals - start);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    std::string value;
    size_t next;
    if (equals + 1 < header.size() && header[equals + 1] == '"') {
      size_t i = equals + 2;
      for (; i < header.size() && header[i] != '"'; ++i) {
        // A backslash takes the next character literally, so \" does not end the value.
        if (header[i] == '\\' && i + 1 < header.size()) ++i;
        value += header[i];
      }
      // The search goes on from the closing quote, so a semicolon inside the quotes, as in
      // "a;b.sql", stays part of the value.
      next = header.find(';', i);
    } else {
      next = header.find(';', equals);
      value = std::string(header.substr(equals + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                      : next - equals - 1));
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    if (EqualIgnoringAsciiCase(key, name)) return value;
    at = next;
  }
  return std::nullopt;
}

std::string PathText(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

fs::path Utf8Path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The hidden file a body is written into before it is complete: made new, so that no link or
// file already holding a name is ever written through.
std::optional<fs::path> CreatePartialFile(const fs::path& target, FileHandle& file) {
  fs::path partial = target.parent_path() / Utf8Path(".");
  partial += target.filename();
  partial += Utf8Path(".part-" + std::to_string(std::random_device()()));
  std::error_code ec;
  file = CreateNewFile(partial, ec);
  if (!file) return std::nullopt;
  return partial;
}

// One transfer: the headers of the current response, and the file opened at its first byte.
struct Transfer {
  const FileDownload* download = nullptr;
  const DownloadWatch* watch = nullptr;
  fs::path folder;
  bool keepExisting = false;
  bool acceptAnyStatus = false;
  std::string saveAs;
  DownloadLimits limits;
  CURL* curl = nullptr;

  std::string statusLine;
  std::string contentDisposition;
  bool responseAnnounced = false;
  std::optional<fs::path> target;
  std::optional<fs::path> partial;
  FileHandle file;
  bool writeFailed = false;
  int64_t expected = -1;  // the reply's length, -1 while it gives none
  int64_t written = 0;
  int64_t spaceCheckedAt = 0;
  // The transfer's own reason; Run prefers it to libcurl's message, which would only speak of a
  // failed write.
  std::optional<std::string> failure;

  void Announce() {
    if (responseAnnounced) return;
    responseAnnounced = true;
    if (watch->onResponse) watch->onResponse(statusLine);
  }

  bool Succeeded() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code <= 299;
  }

  // Returns false so that a caller can record the reason and give up in one expression.
  bool Failed(std::string why) {
    failure = std::move(why);
    return false;
  }

  bool TooLarge() { return Failed("the file is larger than the limit of " + std::to_string(limits.maxBytes) + " bytes"); }

  // What may still come: the rest of the reply's length or, without one, of the size limit.
  int64_t StillToCome() const {
    const bool unlimited = limits.maxBytes == std::numeric_limits<int64_t>::max();
    const int64_t whole = expected >= 0 ? expected : unlimited ? written : limits.maxBytes;
    return std::max<int64_t>(whole - written, 0);
  }

  bool KeepsFloor() {
    auto space = CheckFreeSpace(folder, StillToCome(), limits.minFreeDisk);
    return space || Failed(space.error().message);
  }

  bool ExistingInTheWay(const fs::path& path) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    std::error_code ec;
    // Failed returns false, so its negation makes this true exactly when a file is in the way,
    // with the reason already recorded.
    return keepExisting && fs::exists(fs::symlink_status(path, ec)) &&
           !Failed("the file " + PathText(path.filename()) + " already exists in " + PathText(folder));
  }

  // Checks the response and opens the file named by it.
  bool Open() {
    Announce();
    if (!acceptAnyStatus && !Succeeded()) return Failed("server returned " + statusLine);
    std::string name = saveAs.empty() ? DownloadFileName(contentDisposition, download->Url()) : saveAs;
    if (name.empty()) return Failed("no file name could be determined from the reply or the URL");
    fs::path path = folder / Utf8Path(name);
    if (ExistingInTheWay(path)) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    expected = length;
    if (expected > limits.maxBytes) return TooLarge();
    if (!KeepsFloor()) return false;
    partial = CreatePartialFile(path, file);
    if (!partial) return Failed("cannot write " + PathText(path));
    target = path;
    return true;
  }

  bool Write(const char* data, size_t size) {
    written += static_cast<int64_t>(size);
    if (written > limits.maxBytes) return TooLarge();
    if (written - spaceCheckedAt >= kSpaceCheckEvery) {
      spaceCheckedAt = written;
      if (!KeepsFloor()) return false;
    }
    if (std::fwrite(data, 1, size, file.get()) != size) writeFailed = true;
    return !writeFailed || Failed("cannot write " + PathText(*target));
  }

  // Puts the complete file in place; a rename replaces a link of the same name instead of
  // following it.
  void Keep(const DownloadCheck& check) {
    // The check sees the partial file, so a body it refuses never gets the final name. Without a
    // check the empty Result counts as passed.
    if (auto checked = check ? check(*partial) : Result<void>(); !checked) {
      Failed(checked.error().message);
      return;
    }
    // Asked again because a file of that name may have appeared since Open.
    if (ExistingInTheWay(*target)) return;
    std::error_code ec;
    fs::rename(*partial, *target, ec);
    if (ec) Failed("cannot write " + PathText(*target) + ": " + ec.message());
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // With redirects followed, the headers of several responses pass through here. Each status line
  // starts afresh, so a name suggested by a redirect does not carry over to the final response.
  // "HTTP/1.1 200 OK" leaves "200 OK".
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    t.statusLine = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
    t.contentDisposition.clear();
  } else if (size_t colon = line.find(':');
             colon != std::string_view::npos && EqualIgnoringAsciiCase(line.substr(0, colon), "Content-Disposition")) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t.contentDisposition = std::string(value);
  }
  // Anything but the full size would make libcurl abort the transfer.
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  // Returning 0 for a non-empty block stops the transfer with a write error; the actual reason is
  // in `failure`.
  if (!t.target && !t.Open()) return 0;
  return t.Write(data, size * count) ? size * count : 0;
}

int OnProgress(void* self, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(self);
  if (t.watch->onProgress) t.watch->onProgress(done, total);
  // A non-zero value would cancel the transfer.
  return 0;
}

}  // namespace

void SetDownloadStallWindow(std::chrono::seconds window) { stallSeconds = static_cast<long>(window.count()); }

std::string DownloadFileName(const std::string& contentDisposition, const std::string& url) {
  if (auto name = HeaderParameter(contentDisposition, "filename*")) {
    // RFC 5987: charset'language'percent-encoded
    size_t quote = name->find('\'', name->find('\'') + 1);
    if (quote != std::string::npos) {
      if (std::string plain = PlainFileName(PercentDecoded(name->substr(quote + 1))); !plain.empty()) return plain;
    }
  }
  if (auto name = HeaderParameter(contentDisposition, "filename")) {
    if (std::string plain = PlainFileName(*name); !plain.empty()) return plain;
  }
  auto parsed = ParseUrl(url);
  if (!parsed) return {};
  char* path = nullptr;
  // Only the path is taken, so a query such as "?v=1" is not part of the name. Decoding comes
  // before PlainFileName, which therefore also cuts at a slash written as "%2F".
  if (curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) return {};
  std::string decoded = path;
  curl_free(path);
  return PlainFileName(decoded);
}

Result<FileDownload> FileDownload::Create(std::filesystem::path folder, std::string url) {
  if (!ParseUrl(url)) return Fail("invalid URL: " + UrlWithoutCredentials(url));
  return FileDownload(std::move(folder), std::move(url));
}

Result<DownloadedFile> FileDownload::Run(const DownloadWatch& watch) const {
  CurlCall call;
  if (!call.Made()) return Fail("cannot start a transfer");
  Transfer t;
  t.download = this;
  t.watch = &watch;
  t.folder = folder_.lexically_normal();
  t.keepExisting = keepExisting_;
  t.acceptAnyStatus = acceptAnyStatus_;
  t.saveAs = saveAs_;
  t.limits = limits_;
  t.curl = call.Handle();

  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = call.Handle();
  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "orvik");
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds.load());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(h);
  // An empty body never reached OnBody: the file is made here.
  if (rc == CURLE_OK && !t.failure && !t.target) t.Open();
  // Buffered bytes reach the disk at the close, which can fail too.
  if (t.file && std::fclose(t.file.release()) != 0) t.writeFailed = true;
  if (rc == CURLE_OK && !t.failure && t.target && t.writeFailed) t.failure = "cannot write " + PathText(*t.target);
  if (rc != CURLE_OK && !t.failure) t.failure = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
  if (!t.failure && t.target) t.Keep(check_);
  if (t.failure) {
    std::error_code ignored;
    if (t.partial) fs::remove(*t.partial, ignored);
    return Fail(*t.failure);
  }
  return DownloadedFile{PathText(*t.target), t.statusLine};
}

}  // namespace orvik
