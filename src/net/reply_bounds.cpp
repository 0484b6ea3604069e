#include "net/reply_bounds.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orvik {
namespace {

// Counts while the parser reads; returning false stops it at once.
class BoundsCheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> broken;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Value() {
    if (++values_ <= kMaxReplyValues) return true;
    broken = fmt::format("REST应答的值超过 {} 个", kMaxReplyValues);
    return false;
  }
  bool Open() {
    if (++depth_ > kMaxReplyDepth) {
      broken = fmt::format("REST应答的嵌套超过 {} 层", kMaxReplyDepth);
      return false;
    }
    return Value();
  }
  bool Close() {
    --depth_;
    return true;
  }

  size_t depth_ = 0;
  size_t values_ = 0;
};

}  // namespace

Result<void> CheckReplyBounds(std::string_view body) {
  BoundsCheck check;
  (void)nlohmann::json::sax_parse(body, &check);
  if (check.broken) return Fail(*check.broken);
  return {};
}

}  // namespace orvik
