/*
 * Serves the files of one folder over HTTP and lets the query string bend the reply. The handler
 * tests the options in a fixed order: redirects and scripted statuses answer before the path is
 * looked at, so they work for files that don't exist. After that the path is checked, the file is
 * read whole into memory, and it goes out in chunks, slowly, or as a plain body.
 */
#include "rest/file_host.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace orvik::rest {
namespace {

// Reading the bytes as char8_t makes the path UTF-8 on every platform; a plain char string would
// be read in the system's code page on Windows.
std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

void AddFileHost(RestPeer& peer, const std::filesystem::path& folder) {
  // The folder is captured by value because the handler runs long after AddFileHost has returned.
  peer.Get(R"(/files/(.+))", [folder](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("redirect")) {
      res.set_redirect(req.get_param_value("redirect"));
      return;
    }
    if (req.has_param("redirects")) {
      if (const int left = std::stoi(req.get_param_value("redirects")); left > 0) {
        // The new address carries only the count, so other options are dropped: redirects=2&name=x
        // leads to redirects=1, then redirects=0, which falls through to the file.
        res.set_redirect(req.path + "?redirects=" + std::to_string(left - 1));
        return;
      }
    }
    if (req.has_param("status")) {
      res.status = std::stoi(req.get_param_value("status"));
      res.set_content("scripted status", "text/plain");
      return;
    }
    // Normalised first, so "a/../b" becomes "b" and is served, while "a/../../b" becomes "../b"
    // and gets 403. Absolute paths are refused because the / operator would discard the folder for
    // them.
    std::filesystem::path relative = Utf8Path(req.matches[1].str()).lexically_normal();
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
      res.status = 403;
      return;
    }
    std::ifstream in(folder / relative, std::ios::binary);
    if (!in) {
      res.status = 404;
      return;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (req.has_param("name"))
      res.set_header("Content-Disposition", "attachment; filename=\"" + req.get_param_value("name") + "\"");
    if (req.has_param("chunked")) {
      // The provider runs after this handler has returned, so it shares ownership of the text.
      auto text = std::make_shared<std::string>(content.str());
      res.set_chunked_content_provider("application/octet-stream", [text](size_t, httplib::DataSink& sink) {
        sink.write(text->data(), text->size());
        sink.done();
        return true;
      });
      return;
    }
    if (!req.has_param("stall")) {
      res.set_content(content.str(), "application/octet-stream");
      return;
    }
    auto text = std::make_shared<std::string>(content.str());
    // Half at once, then a byte every half second: far below any speed limit, and the next
    // write after the client has hung up fails and ends the reply.
    res.set_content_provider(text->size(), "application/octet-stream",
                             [text](size_t offset, size_t, httplib::DataSink& sink) {
                               // The offset is what has been sent so far. For 10 bytes, the first
                               // call writes 5, then offsets 5 to 9 send one byte each, about 2.5
                               // seconds in all.
                               if (offset == 0) return sink.write(text->data(), text->size() / 2);
                               std::this_thread::sleep_for(std::chrono::milliseconds(500));
                               return sink.write(text->data() + offset, 1);
                             });
  });
}

}  // namespace orvik::rest
