// The start-up update decision: only a different offered version, outside debug mode.
#include <gtest/gtest.h>

#include "app/start_update_decision.h"

namespace orvik {
namespace {

TEST(StartUpdateDecision, OnlyAnotherVersionAsTextOutsideDebug) {
  struct Case {
    const char* offered;
    bool isDebug;
    bool wanted;
  };
  const Case cases[] = {
      {"3.1.1", false, false}, {"", false, false},     {"3.1.2", true, false},
      {"3.1.2", false, true},  {"3.1.10", false, true}, {"3.1.1 ", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantsUpdateAtStart(c.offered, c.isDebug), c.wanted) << '"' << c.offered << "\" debug " << c.isDebug;
  }
}

}  // namespace
}  // namespace orvik
