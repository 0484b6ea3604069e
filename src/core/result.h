#pragma once
// The one error type of the agent and the result type every operation returns.
#include <expected>
#include <string>
#include <utility>

namespace orvik {

struct Error {
  enum class Kind { Other, NotFound };

  std::string message;
  Kind kind = Kind::Other;

  Error() = default;
  explicit Error(std::string text, Kind k = Kind::Other) : message(std::move(text)), kind(k) {}

  static Error NotFound(std::string text) { return Error(std::move(text), Kind::NotFound); }
  bool IsNotFound() const { return kind == Kind::NotFound; }
  const std::string& what() const { return message; }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace orvik
