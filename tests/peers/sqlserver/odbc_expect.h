#pragma once
// What the emulator's tests expect of an answer through ODBC.
#include <gtest/gtest.h>

#include <string>

#include "odbc_client.h"

namespace orvik::test {

// Expects `sql` to fail with `native` first; returns every diagnostic text.
inline std::string FailsWith(OdbcConnection& db, const std::string& sql, int native) {
  try {
    db.Execute(sql);
    ADD_FAILURE() << sql << " succeeded";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.native(), native) << sql << ": " << e.what();
    return e.what();
  }
  return "";
}

}  // namespace orvik::test
