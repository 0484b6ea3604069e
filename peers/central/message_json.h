#pragma once
// A message in protobuf's JSON form with the schema's own field names, for records and scripts.
#include <google/protobuf/message.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace orvik::central {

nlohmann::json MessageJson(const google::protobuf::Message& message);

template <class Message>
std::vector<nlohmann::json> MessagesJson(const std::vector<Message>& messages) {
  std::vector<nlohmann::json> json;
  json.reserve(messages.size());
  for (const auto& message : messages) json.push_back(MessageJson(message));
  return json;
}

}  // namespace orvik::central
