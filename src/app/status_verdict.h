#pragma once
// The one-line answer at the top of /status: 正常, or 需要处理 with the reasons in words.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvik {

struct StatusVerdictResult {
  bool normal = true;
  std::vector<std::string> reasons;
};

// From the report's own fields (everything but "verdict").
StatusVerdictResult StatusVerdict(const nlohmann::ordered_json& report);

// {"state": "正常" or "需要处理", "reasons": [...]}.
nlohmann::ordered_json VerdictJson(const StatusVerdictResult& verdict);

}  // namespace orvik
