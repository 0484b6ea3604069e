#pragma once
// A received request as one JSON object: method, path with query, headers, body.
#include <httplib.h>

#include <nlohmann/json.hpp>

namespace orvik::rest {

// Header names keep the case they were sent in; a repeated header keeps its values joined
// with ", ". Bytes that are not UTF-8 appear as U+FFFD once written.
nlohmann::json RequestRecord(const httplib::Request& req);

}  // namespace orvik::rest
