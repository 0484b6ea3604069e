#include "app/request_target.h"

#include <cstring>
#include <optional>

namespace orvik {
namespace {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string PercentDecoded(std::string_view text, bool plusIsBlank) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const auto high = HexDigit(text[i + 1]);
      const auto low = HexDigit(text[i + 2]);
      if (high && low) {
        decoded += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    decoded += plusIsBlank && c == '+' ? ' ' : c;
  }
  return decoded;
}

}  // namespace

RequestTarget ParseRequestTarget(std::string_view target) {
  const std::size_t question = target.find('?');
  RequestTarget parsed{PercentDecoded(target.substr(0, question), false), {}};
  if (question == std::string_view::npos) return parsed;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    parsed.params.emplace_back(PercentDecoded(pair.substr(0, equals), true),
                               equals == std::string_view::npos ? std::string()
                                                                : PercentDecoded(pair.substr(equals + 1), true));
  }
  return parsed;
}

std::string PercentEncoded(std::string_view name) {
  constexpr const char* kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        (byte != 0 && std::strchr("-_.!~*'()", byte) != nullptr)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace orvik
