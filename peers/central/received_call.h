#pragma once
// One call as the central server received it.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvik::central {

struct ReceivedCall {
  std::string method;                           // full path, see central_methods.h
  std::map<std::string, std::string> metadata;  // the client's call metadata
  std::vector<nlohmann::json> messages;         // protobuf JSON form, schema field names
};

}  // namespace orvik::central
