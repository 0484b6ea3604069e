/*
 * Reads a WAITFOR statement from a token range and works out how long to wait; nothing here
 * sleeps. ParseWaitFor takes the time text from a literal or a parameter, TimeOfDay turns it into
 * milliseconds, and for the TIME form UntilNext converts that clock time into a distance from now.
 * The wait argument is written only on success.
 */
#include "sql_waitfor.h"

#include <ctime>
#include <string>

#include "sql_error.h"

namespace emu {

namespace {

constexpr std::chrono::milliseconds kDay = std::chrono::hours(24);

SqlError BadTime(std::string_view text) {
  return MakeError(148, 15, 1, "Incorrect time syntax in time string '" + std::string(text) + "' used with WAITFOR.");
}

// "hh:mm[:ss[.fff]]" as milliseconds since midnight.
std::optional<std::chrono::milliseconds> TimeOfDay(std::string_view text) {
  int fields[3] = {0, 0, 0};
  int field = 0, digits = 0;
  size_t at = 0;
  for (; at < text.size() && text[at] != '.'; ++at) {
    char c = text[at];
    if (c == ':') {
      // Each colon needs at least one digit before it, and a third colon is refused before field
      // could index past the array.
      if (digits == 0 || ++field > 2) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 2) {
      fields[field] = fields[field] * 10 + (c - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  // At least one colon is required, so "10" alone fails while "1:5" passes as 01:05.
  if (field == 0 || digits == 0 || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  int millis = 0, scale = 100;
  if (at < text.size()) {
    if (field != 2 || at + 1 == text.size()) return std::nullopt;
    // Each further digit weighs a tenth of the one before: ".5" gives 500 and ".25" gives 250.
    // From the fourth digit on the scale is 0, so digits are still checked but add nothing.
    for (++at; at < text.size(); ++at, scale /= 10) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      millis += (text[at] - '0') * scale;
    }
  }
  return std::chrono::hours(fields[0]) + std::chrono::minutes(fields[1]) + std::chrono::seconds(fields[2]) +
         std::chrono::milliseconds(millis);
}

std::chrono::milliseconds UntilNext(std::chrono::milliseconds timeOfDay) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  auto sinceMidnight = std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
  auto wait = timeOfDay - std::chrono::duration_cast<std::chrono::milliseconds>(sinceMidnight);
  // A time already past today means tomorrow: at 23:00 a target of 01:00 gives -22 hours, plus 24
  // makes 2. A target equal to the current second gives zero.
  return wait < std::chrono::milliseconds(0) ? wait + kDay : wait;
}

}  // namespace

std::optional<SqlError> ParseWaitFor(const std::vector<Token>& tokens, size_t begin, size_t end,
                                     const std::vector<Param>& params, std::chrono::milliseconds& wait) {
  size_t at = begin + 1;
  if (at >= end) return errors::IncorrectSyntaxAtEnd();
  bool delay = tokens[at].IsWord("DELAY");
  if (!delay && !tokens[at].IsWord("TIME")) return errors::IncorrectSyntax(tokens[at].text);
  if (++at >= end) return errors::IncorrectSyntaxAtEnd();
  const Token& given = tokens[at];
  // Exactly one token may follow DELAY or TIME, so the range must not include a closing semicolon.
  if (at + 1 < end) return errors::IncorrectSyntax(tokens[at + 1].text);
  std::string text;
  if (given.kind == TokenKind::String) {
    text = given.text;
  } else if (given.kind == TokenKind::Variable) {
    const Param* found = nullptr;
    for (const auto& param : params)
      if (EqualsIgnoreCase(param.name, given.text)) found = &param;
    if (!found) return errors::ParameterUndeclared(given.text);
    const std::string* value = std::get_if<std::string>(&found->value);
    if (!value) return BadTime(found->value.index() == 0 ? "" : "?");
    text = *value;
  } else {
    return errors::IncorrectSyntax(given.text);
  }
  auto timeOfDay = TimeOfDay(text);
  if (!timeOfDay) return BadTime(text);
  // The same text has two meanings: "00:00:05" is five seconds for DELAY, but five seconds past
  // midnight for TIME.
  wait = delay ? *timeOfDay : UntilNext(*timeOfDay);
  return std::nullopt;
}

}  // namespace emu
