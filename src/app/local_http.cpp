#include "app/local_http.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/file_tree_path.h"
#include "core/process_values.h"
#include "log/logger.h"
#include "platform/socket_options.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogPageGreeting = "Hello Tessal软件 同步日志 版本%s \n";
constexpr int64_t kLogPageLines = 500;
constexpr std::string_view kFilePrefix = "/file/";
constexpr std::size_t kFileChunk = 64 * 1024;

struct ListenAddress {
  std::string host;
  int port = 0;
};

Result<ListenAddress> ParseListenAddress(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return Fail(fmt::format("address {}: missing port in address", address));
  std::string_view host = address.substr(0, colon);
  const std::string_view portText = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = -1;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
    return Fail(fmt::format("address {}: invalid port", address));
  }
  return ListenAddress{host.empty() ? "0.0.0.0" : std::string(host), port};
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void AnswerText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void NotFound(httplib::Response& res) { AnswerText(res, 404, "404 page not found\n"); }

void AnswerFileError(httplib::Response& res, const std::error_code& ec) {
  if (ec == std::errc::permission_denied) {
    AnswerText(res, 403, "403 Forbidden\n");
  } else if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    NotFound(res);
  } else {
    AnswerText(res, 500, "500 Internal Server Error\n");
  }
}

void MovedPermanently(const httplib::Request& req, httplib::Response& res, const std::string& location) {
  const auto query = req.target.find('?');
  res.status = 301;
  res.set_header("Location", query == std::string::npos ? location : location + req.target.substr(query));
}

// The request target's path as the client wrote it (still percent-encoded).
std::string RawPath(const httplib::Request& req) { return req.target.substr(0, req.target.find('?')); }

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&#34;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// A plain listing like the usual static file servers give: one link per entry, folders with a
// trailing slash, sorted by name.
std::string FolderListing(const fs::path& folder, std::error_code& ec) {
  std::vector<std::pair<std::string, bool>> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    entries.emplace_back(Utf8Of(it->path().filename()), it->is_directory(typeError));
  }
  std::sort(entries.begin(), entries.end());
  std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& [name, isFolder] : entries) {
    const std::string slash = isFolder ? "/" : "";
    html += fmt::format("<a href=\"{}{}\">{}{}</a>\n", EscapeHtml(httplib::detail::encode_query_param(name)), slash,
                        EscapeHtml(name), slash);
  }
  html += "</pre>\n";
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
  std::string extension = Utf8Of(file.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto known = kTypes.find(extension);
  return known == kTypes.end() ? "application/octet-stream" : known->second;
}

// Streams the file in chunks: packages can be large, and ranges come for free.
void SendFile(const fs::path& file, httplib::Response& res) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (ec || !*in) {
    AnswerFileError(res, ec ? ec : std::make_error_code(std::errc::permission_denied));
    return;
  }
  res.set_content_provider(size, ContentTypeOf(file),
                           [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::array<char, kFileChunk> chunk;
                             in->clear();
                             in->seekg(static_cast<std::streamoff>(offset));
                             in->read(chunk.data(), static_cast<std::streamsize>(std::min(length, chunk.size())));
                             if (in->gcount() <= 0) return false;
                             return sink.write(chunk.data(), static_cast<std::size_t>(in->gcount()));
                           });
}

}  // namespace

LocalHttpServer::LocalHttpServer(MigrateHandler migrate, std::filesystem::path fileRoot, HttpGuardLimits limits)
    : server_(limits), migrate_(std::move(migrate)), fileRoot_(std::move(fileRoot)) {
  const auto route = [this](const httplib::Request& req, httplib::Response& res) { Route(req, res); };
  // Every method reaches the routes: HEAD through the GET route, the methods the library does
  // not route as GET (see GuardedHttpServer).
  server_.Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route);
  server_.Delete(".*", route).Options(".*", route);
  server_.set_socket_options([](socket_t socket) { SetExclusiveListenOptions(socket); });
}

Result<void> LocalHttpServer::Bind(std::string_view address) {
  auto listen = ParseListenAddress(address);
  if (!listen) return Fail(listen.error());
  const int bound = listen->port == 0 ? server_.bind_to_any_port(listen->host)
                                      : (server_.bind_to_port(listen->host, listen->port) ? listen->port : -1);
  if (bound < 0) return Fail(fmt::format("listen tcp {}: {}", address, LastSocketErrorText()));
  port_ = bound;
  return {};
}

Result<void> LocalHttpServer::Serve() {
  if (port_ < 0) return Fail("http: server is not bound to a port");
  serveStarted_ = true;
  const bool stopped = stopRequested_ || server_.listen_after_bind();
  serveEnded_ = true;
  if (stopped) return Fail("http: Server closed");
  return Fail("http: accept failed: " + LastSocketErrorText());
}

void LocalHttpServer::Stop() {
  stopRequested_ = true;
  // The library only stops a running accept loop: wait out the moment before it runs.
  while (serveStarted_ && !serveEnded_ && !server_.is_running()) std::this_thread::yield();
  server_.stop();
}

void LocalHttpServer::Route(const httplib::Request& req, httplib::Response& res) const {
  if (req.path == "/logs") {
    ShowLogs(res);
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

void LocalHttpServer::ShowLogs(httplib::Response& res) const {
  AnswerText(res, 200, fmt::sprintf(kLogPageGreeting, Version) + GetLastLines(kLogPageLines));
}

void LocalHttpServer::ServeFileTree(const httplib::Request& req, httplib::Response& res) const {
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
    res.set_content(listing, "text/html; charset=utf-8");
    return;
  }
  if (!fs::is_regular_file(status) || req.path.ends_with('/')) return NotFound(res);
  SendFile(target, res);
}

}  // namespace orvik
