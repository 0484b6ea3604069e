#pragma once
// The shop database with one injected fault: statements that contain a given text fail as a
// database error would; everything else runs on the real database.
#include <mutex>
#include <string>

#include "store/database.h"

namespace orvik::test {

class FaultyDb : public DbSession {
 public:
  explicit FaultyDb(Database& real) : real_(real) {}

  // Statements containing `text` fail from now on; an empty text ends the fault.
  void FailWhen(std::string text) {
    std::lock_guard lock(mutex_);
    failing_ = std::move(text);
  }

 protected:
  Result<int64_t> ExecExpanded(std::string_view sql, const DbArgs& args) override {
    if (Hit(sql)) return Fail(kInjected);
    return real_.Exec(sql, args);
  }
  Result<void> QueryExpanded(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) override {
    if (Hit(sql)) return Fail(kInjected);
    return real_.Query(sql, args, visit);
  }

 private:
  static constexpr const char* kInjected = "injected database fault";
  bool Hit(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return !failing_.empty() && sql.find(failing_) != std::string_view::npos;
  }

  Database& real_;
  std::mutex mutex_;
  std::string failing_;
};

}  // namespace orvik::test
