#include "message_json.h"

#include <google/protobuf/util/json_util.h>

#include <string>

namespace orvik::central {

nlohmann::json MessageJson(const google::protobuf::Message& message) {
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = true;
  std::string text;
  // Only fails on invalid UTF-8, which the gRPC layer has already refused.
  if (!google::protobuf::util::MessageToJsonString(message, &text, options).ok()) return nullptr;
  return nlohmann::json::parse(text);
}

}  // namespace orvik::central
