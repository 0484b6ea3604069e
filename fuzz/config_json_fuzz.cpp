// config.json as the decoder reads it.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string_view>

#include "config/settings.h"
#include "fuzz_check.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvik::Settings settings;
  settings.DbConfig.Password = "left over";
  orvik::Result<void> decoded = orvik::DecodeConfig(text, settings);

  // The file may hold the login and the deployment secrets: a syntax error names the place only.
  static const std::regex kSyntaxError("json: syntax error at line [0-9]+, column [0-9]+");
  if (!decoded && decoded.error().message.starts_with("json: syntax")) {
    Require(std::regex_match(decoded.error().message, kSyntaxError), "syntax error names nothing of the text");
  }
  if (!decoded) return 0;
  // Decoding starts from a cleared record: nothing of an earlier value survives.
  Require(settings.DbConfig.Password != "left over" || text.find("left over") != std::string_view::npos,
          "decoding clears the record first");
  return 0;
}
