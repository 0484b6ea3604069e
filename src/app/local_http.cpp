#include "app/local_http.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/byte_range.h"
#include "app/file_tree_path.h"
#include "app/html_text.h"
#include "app/listen_address.h"
#include "app/request_target.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "log/without_stack_frames.h"
#include "platform/local_clock.h"
#include "util/ascii_case.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kLogPageLines = 500;
constexpr std::string_view kFilePrefix = "/file/";

// Goes through u8string because path::string() converts to the narrow code page on Windows, where
// names outside that page cannot be expressed.
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void AnswerText(HttpResponse& res, int status, const std::string& text) {
  res.status = status;
  res.SetContent(text, "text/plain; charset=utf-8");
}

void NotFound(HttpResponse& res) { AnswerText(res, 404, "404 page not found\n"); }

void AnswerFileError(HttpResponse& res, const std::error_code& ec) {
  if (ec == std::errc::permission_denied) {
    AnswerText(res, 403, "403 Forbidden\n");
  } else if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    NotFound(res);
  } else {
    AnswerText(res, 500, "500 Internal Server Error\n");
  }
}

void MovedPermanently(const HttpRequest& req, HttpResponse& res, const std::string& location) {
  const auto query = req.target.find('?');
  res.status = 301;
  res.SetHeader("Location", query == std::string::npos ? location : location + req.target.substr(query));
}

// The request target's path as the client wrote it (still percent-encoded).
std::string RawPath(const HttpRequest& req) { return req.target.substr(0, req.target.find('?')); }

// Divides by 1024 until the value fits: 5242880 bytes become 5120 KB, then "5.0 MB". The loop
// stops at the last unit, so larger sizes stay in TB.
std::string ReadableSize(std::uintmax_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  for (; size >= 1024 && unit + 1 < kUnits.size(); ++unit) size /= 1024;
  return fmt::format("{:.1f} {}", size, kUnits[unit]);
}

std::string LocalTimeText(fs::file_time_type when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(when));
  return fmt::format("{:%Y-%m-%d %H:%M:%S}", LocalClockAt(seconds).fields);
}

// One row of a listing, collected before rendering so that the rows can be sorted. Names compare
// bytewise, which puts "B" before "a".
struct ListedEntry {
  std::string name;
  bool isFolder = false;
  std::uintmax_t size = 0;
  std::string modified;
  bool operator<(const ListedEntry& other) const { return name < other.name; }
};

// A listing like the usual static file servers give, sorted by name, folders with a trailing
// slash, and for each entry its size and last change so that a package can be told apart.
std::string FolderListing(const fs::path& folder, std::error_code& ec) {
  std::vector<ListedEntry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    ListedEntry entry;
    entry.name = Utf8Of(it->path().filename());
    entry.isFolder = it->is_directory(entryError);
    if (!entry.isFolder) entry.size = it->file_size(entryError);
    if (const auto modified = it->last_write_time(entryError); !entryError) entry.modified = LocalTimeText(modified);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  std::string html =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<style>td{padding:0 1em 0 0}td.size{text-align:right}</style>\n<table>\n"
      "<tr><th>名称</th><th>大小</th><th>修改时间</th></tr>\n";
  for (const auto& entry : entries) {
    const std::string slash = entry.isFolder ? "/" : "";
    const std::string size = entry.isFolder ? "-" : ReadableSize(entry.size);
    html += fmt::format(
        "<tr><td><a href=\"{}{}\">{}{}</a></td><td class=\"size\" title=\"{} B\">{}</td><td>{}</td></tr>\n",
        EscapeHtml(PercentEncoded(entry.name)), slash, EscapeHtml(entry.name), slash, entry.size,
        size, entry.modified);
  }
  html += "</table>\n";
  return html;
}

std::string ContentTypeOf(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".css", "text/css; charset=utf-8"},  {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"}, {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},             {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},               {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},        {".pdf", "application/pdf"},
      {".png", "image/png"},                {".rar", "application/x-rar-compressed"},
      {".svg", "image/svg+xml"},            {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},  {".zip", "application/zip"},
  };
  // Lower-cased to match the keys of the table, so "A.JPG" is sent as image/jpeg.
  const std::string extension = AsciiLower(Utf8Of(file.extension()));
  const auto known = kTypes.find(extension);
  return known == kTypes.end() ? "application/octet-stream" : known->second;
}

void AnswerUnsatisfiable(HttpResponse& res, std::uintmax_t size) {
  AnswerText(res, 416, "416 Requested Range Not Satisfiable\n");
  res.SetHeader("Content-Range", fmt::format("bytes */{}", size));
}

// Read block by block while it is sent: packages can be large. A GET may ask for one range of
// it; a range given with If-Range is served whole, as no validator is ever handed out.
void SendFile(const HttpRequest& req, const fs::path& file, HttpResponse& res) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (ec || !*in) return AnswerFileError(res, ec ? ec : std::make_error_code(std::errc::permission_denied));
  RangeChoice range;
  if (req.method == "GET" && req.Header("If-Range").empty()) range = ChooseRange(req.Header("Range"), size);
  if (range.kind == RangeChoice::Kind::Unsatisfiable) return AnswerUnsatisfiable(res, size);
  res.SetHeader("Content-Type", ContentTypeOf(file));
  res.SetHeader("Accept-Ranges", "bytes");
  if (range.kind == RangeChoice::Kind::Part) {
    res.status = 206;
    res.SetHeader("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.first + range.length - 1, size));
    res.file = std::make_shared<HttpFileBody>(HttpFileBody{in, range.first, range.length});
  } else {
    res.file = std::make_shared<HttpFileBody>(HttpFileBody{in, 0, size});
  }
}

}  // namespace

LocalHttpServer::LocalHttpServer(MigrateHandler migrate, std::filesystem::path fileRoot, HttpGuardLimits limits)
    : server_(limits, [this](const HttpRequest& req, HttpResponse& res) { Route(req, res); }),
      migrate_(std::move(migrate)),
      fileRoot_(std::move(fileRoot)) {}

// A second handler for the same path replaces the first. Route looks at "/logs" before this table
// and at "/migrate" after it, so only the latter can be overridden here.
void LocalHttpServer::Handle(std::string path, RouteHandler handler) { routes_[std::move(path)] = std::move(handler); }

Result<void> LocalHttpServer::Bind(std::string_view address) {
  auto listen = ParseListenAddress(address);
  if (!listen) return Fail(listen.error());
  auto bound = server_.Bind(listen->host, listen->port);
  if (!bound) return Fail(fmt::format("listen tcp {}: {}", address, bound.error().message));
  port_ = *bound;
  return {};
}

Result<void> LocalHttpServer::Serve() {
  if (port_ < 0) return Fail("http: server is not bound to a port");
  return server_.Serve();
}

void LocalHttpServer::Stop() { server_.Stop(); }

void LocalHttpServer::Route(const HttpRequest& req, HttpResponse& res) const {
  if (req.path == "/logs") {
    ShowLogs(res);
  } else if (const auto route = routes_.find(req.path); route != routes_.end()) {
    route->second(req, res);
  } else if (req.path == "/migrate" && migrate_) {
    migrate_(req, res);
  } else if (req.path == "/file") {
    MovedPermanently(req, res, std::string(kFilePrefix));
  } else if (req.path.starts_with(kFilePrefix)) {
    ServeFileTree(req, res);
  } else {
    NotFound(res);
  }
}

void LocalHttpServer::ShowLogs(HttpResponse& res) const {
  AnswerText(res, 200, fmt::sprintf(kLogPageGreeting, Version) + WithoutStackFrames(GetLastLines(kLogPageLines)));
}

void LocalHttpServer::ServeFileTree(const HttpRequest& req, HttpResponse& res) const {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(fileRoot_, ec), ec);
  if (ec) return AnswerFileError(res, ec);
  const std::optional<fs::path> resolved = FileTreePath(root, std::string_view(req.path).substr(kFilePrefix.size()));
  if (!resolved) return NotFound(res);
  const fs::path& target = *resolved;
  const auto status = fs::status(target, ec);
  if (ec) return AnswerFileError(res, ec);
  if (fs::is_directory(status)) {
    // Links in a listing are relative: the folder's URL must end with a slash.
    if (!req.path.ends_with('/')) return MovedPermanently(req, res, RawPath(req) + "/");
    const std::string listing = FolderListing(target, ec);
    if (ec) return AnswerFileError(res, ec);
    res.SetContent(listing, "text/html; charset=utf-8");
    return;
  }
  if (!fs::is_regular_file(status) || req.path.ends_with('/')) return NotFound(res);
  SendFile(req, target, res);
}

}  // namespace orvik
