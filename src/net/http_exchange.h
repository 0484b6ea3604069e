#pragma once
// One request to the agent's local HTTP server and the reply a route writes, as the routes
// see them: no server library shows through, so the routes of every layer stay apart from it.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;         // as sent, any token
  std::string target;         // path and query as sent, still percent-encoded
  std::string path;           // the target's path, percent-decoded
  HttpFields params;          // the query's names and values, decoded
  HttpFields headers;
  std::string body;
  std::string remoteAddress;  // numeric: "192.168.1.20", "::1"

  // The first value of the header (name in any case) or of the query parameter; empty when absent.
  std::string Header(std::string_view name) const;
  std::string Param(std::string_view name) const;
};

// A reply body read from a file while it is sent, so a large one never sits in memory.
struct HttpFileBody {
  std::shared_ptr<std::istream> stream;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct HttpResponse {
  int status = 200;
  HttpFields headers;
  std::string body;
  std::shared_ptr<HttpFileBody> file;  // when set, the body comes from there

  void SetHeader(std::string name, std::string value);
  void SetContent(std::string text, std::string_view contentType);
};

}  // namespace orvik
