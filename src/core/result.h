#pragma once
// The one error type of the agent and the result type every operation returns.
#include <expected>
#include <string>
#include <utility>

namespace orvik {

struct Error {
  enum class Kind { Other, NotFound, DriverMissing };

  std::string message;
  Kind kind = Kind::Other;

  Error() = default;
  explicit Error(std::string text, Kind k = Kind::Other) : message(std::move(text)), kind(k) {}

  static Error NotFound(std::string text) { return Error(std::move(text), Kind::NotFound); }
  bool IsNotFound() const { return kind == Kind::NotFound; }
  // The database driver named in the settings cannot be loaded.
  bool IsDriverMissing() const { return kind == Kind::DriverMissing; }
  const std::string& what() const { return message; }
};

// A std::expected that must not be dropped: a caller handles it, passes it up, or casts it to
// void beside a comment that says why the outcome does not matter there.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace orvik
