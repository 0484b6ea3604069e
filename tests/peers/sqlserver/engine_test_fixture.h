/*
 * Gives each test its own engine and session, plus helpers that run SQL and reduce the outcome to
 * a string that is easy to compare. SetUp opens the engine on a file in the test's scratch folder
 * and then takes a session from it. The helpers go through Run, and differ in whether they expect
 * success, a result set or an error. Rows joins the two halves of the file by passing what Query
 * returns to Render.
 */
#pragma once
// A fresh engine on a scratch file per test, and compact renderings of results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "engine.h"
#include "support/scratch_folder.h"

namespace emu::test {

// One row as "a|NULL|7.00", values in their canonical text; rows joined by newlines.
inline std::string Render(const Value& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    // std::to_string writes six decimals, so 2.5 arrives as "2.500000" and leaves as "2.5", while
    // 7.0 shrinks to "7." and then "7". The decimal point stops the loop, so zeros before it
    // survive: 100.0 gives "100".
    std::string text = std::to_string(*d);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  }
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  const auto& bytes = std::get<Bytes>(value);
  std::string out = "0x";
  static const char* kHex = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

inline std::string Render(const ResultSet& result) {
  std::string out;
  for (const auto& row : result.rows) {
    if (!out.empty()) out += "\n";
    for (size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + Render(row[i]);
  }
  return out;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = Engine::Open((directory_.path() / "shop.db").string(), "KPLNSDBLocal");
    ASSERT_TRUE(engine_);
    session_ = engine_->NewSession();
    ASSERT_TRUE(session_);
  }

  void TearDown() override {
    // The session goes before the engine that made it, and both are gone before the fixture's
    // destructor removes directory_, which holds the database path.
    session_.reset();
    engine_.reset();
  }

  BatchResult Run(const std::string& sql, const std::vector<Param>& params = {}) {
    return session_->Execute(sql, params);
  }

  // Runs statements that must succeed.
  void Exec(const std::string& sql) {
    auto result = Run(sql);
    // A fatal assertion returns from Exec alone; the calling test carries on unless it checks
    // HasFatalFailure.
    ASSERT_FALSE(result.error) << sql << "\n-> " << result.error->number << " " << result.error->message;
  }

  // The last result set of a batch that must succeed.
  ResultSet Query(const std::string& sql, const std::vector<Param>& params = {}) {
    auto result = Run(sql, params);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_FALSE(result.error) << sql << "\n-> " << (result.error ? result.error->message : "");
    // Searching from the back skips trailing statements without rows: for two SELECTs followed by
    // an UPDATE, the second SELECT's rows are returned.
    for (auto it = result.statements.rbegin(); it != result.statements.rend(); ++it)
      if (it->resultSet) return *it->resultSet;
    ADD_FAILURE() << "no result set: " << sql;
    return {};
  }

  std::string Rows(const std::string& sql, const std::vector<Param>& params = {}) { return Render(Query(sql, params)); }

  // The error a batch must end with.
  SqlError Failure(const std::string& sql) {
    auto result = Run(sql);
    EXPECT_TRUE(result.error) << "expected an error: " << sql;
    // If the batch succeeded after all, the test has already failed, and a default SqlError comes
    // back instead of a read of an empty optional.
    return result.error.value_or(SqlError{});
  }

  // Declared first, hence destroyed last, after the engine and session.
  orvik::test::ScratchFolder directory_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> session_;
};

}  // namespace emu::test
