#pragma once
// "/status": how the agent is doing, for the people who look after it. A page in Chinese read at
// a glance, refreshing itself; JSON with "?format=json" for tools. Answers from what the jobs
// recorded, never waiting on the database; never shows a secret.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvik {

struct PageReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

// The page seen by a person or a tool: `format` is the query's "format" value.
PageReply ShowStatus(std::string_view format);

// The HTML page for a report.
std::string StatusHtml(const nlohmann::ordered_json& report);

}  // namespace orvik
