#pragma once
// The last 24 hours of /status as an inline SVG picture: bills uploaded and rows downloaded per
// hour, the hours with errors marked. Needs no script and fetches nothing.
#include <nlohmann/json.hpp>
#include <string>

namespace orvik {

// `hours`: 24 x {"hour", "billsUploaded", "rowsDownloaded", "errors"}, oldest first.
std::string StatusChartSvg(const nlohmann::json& hours);

}  // namespace orvik
