// Any reply of the REST service: the envelope of every call, however deep or wide its data.
// What is accepted stays within the bounds that keep copying and freeing it cheap.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "net/reply_bounds.h"
#include "net/rest_call.h"

using orvik::fuzz::Require;

namespace {

// Depth and count without recursion, so that the check itself survives what it checks.
std::pair<size_t, size_t> DepthAndValues(const nlohmann::json& root) {
  std::vector<std::pair<const nlohmann::json*, size_t>> open{{&root, 1}};
  size_t deepest = 0;
  size_t values = 0;
  while (!open.empty()) {
    auto [value, depth] = open.back();
    open.pop_back();
    ++values;
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : *value) open.emplace_back(&child, depth + 1);
  }
  return {deepest, values};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto reply = orvik::ParseRestReply(body);
  if (!reply) return 0;
  Require(orvik::CheckReplyBounds(body).has_value(), "an accepted reply is within the bounds");
  // The envelope object holds data one level down.
  auto [depth, values] = DepthAndValues(reply->data);
  Require(depth < orvik::kMaxReplyDepth, "the data of an accepted reply nests within the bound");
  Require(values < orvik::kMaxReplyValues, "the data of an accepted reply holds fewer values than the bound");
  const orvik::RestReply copy = *reply;  // copied by recursion: safe only within the bounds
  Require(copy.data == reply->data, "a copy equals its original");
  return 0;
}
