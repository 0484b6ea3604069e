#include "app/byte_range.h"

#include <charconv>
#include <optional>

#include "util/ascii_case.h"

namespace orvik {
namespace {

constexpr std::string_view kBytesUnit = "bytes=";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only; nothing on an empty text, another character or a value beyond 64 bits.
std::optional<std::uint64_t> Number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One "first-last", "first-" or "-suffix" against the size; nothing when it is malformed.
std::optional<RangeChoice> OneRange(std::string_view rangeText, std::uint64_t size) {
  const std::size_t dash = rangeText.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view firstText = rangeText.substr(0, dash);
  const std::string_view lastText = rangeText.substr(dash + 1);
  const RangeChoice unsatisfiable{RangeChoice::Kind::Unsatisfiable};
  if (firstText.empty()) {
    const auto suffix = Number(lastText);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    const std::uint64_t length = *suffix < size ? *suffix : size;
    return RangeChoice{RangeChoice::Kind::Part, size - length, length};
  }
  const auto first = Number(firstText);
  if (!first) return std::nullopt;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    const auto given = Number(lastText);
    if (!given || *given < *first) return std::nullopt;
    if (*given < last) last = *given;
  }
  if (*first >= size) return unsatisfiable;
  return RangeChoice{RangeChoice::Kind::Part, *first, last - *first + 1};
}

}  // namespace

RangeChoice ChooseRange(std::string_view rangeHeader, std::uint64_t fileSize) {
  const std::string_view header = Trimmed(rangeHeader);
  if (!StartsWithIgnoringAsciiCase(header, kBytesUnit)) return {};
  const std::string_view specs = header.substr(kBytesUnit.size());
  if (specs.find(',') != std::string_view::npos) return {};
  return OneRange(Trimmed(specs), fileSize).value_or(RangeChoice{});
}

}  // namespace orvik
