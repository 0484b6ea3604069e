#include <gtest/gtest.h>

#include <utility>

#include "store/self_contained_statement.h"

namespace orvik {
namespace {

// A statement that leaves a literal, a quoted name or a block comment open would swallow the
// statements after it in a shared batch.
TEST(SelfContainedStatement, EveryOpenedRunMustClose) {
  const std::pair<const char*, bool> cases[] = {
      {"update T_X set F_NAME=N'北' where F_ID = 'A1'", true},
      {"update T_X set F_NAME='it''s' where F_ID = 'A1'", true},
      {"update T_X set F_NAME='''' where F_ID = 'A1'", true},
      {"update T_X set F_NAME='it''s where F_ID = 'A1'", false},
      {"insert into T_X (F_ID) values('A1", false},
      {"insert into T_X (F_ID) values('A1''", false},
      {"insert into [T X] (\"F ID\") values(1)", true},
      {"insert into [T X (F_ID) values(1)", false},
      {"insert into T_X (\"F_ID) values(1)", false},
      {"insert into T_X ([F]]ID]) values(1)", true},
      {"update T_X set F_SORT=1 /* a /* nested */ note */ where F_ID = 1", true},
      {"update T_X set F_SORT=1 /* a /* nested */ note where F_ID = 1", false},
      {"update T_X set F_SORT=1 where F_ID = 1 --ignore", true},
      {"update T_X set F_SORT=1 -- it's\nwhere F_ID = 1", true},
      {"update T_X set F_SORT=2-1 where F_ID = 1/2", true},
      {"", true},
  };
  for (const auto& [statement, selfContained] : cases) EXPECT_EQ(IsSelfContained(statement), selfContained) << statement;
}

}  // namespace
}  // namespace orvik
