#include "app/command_line.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(CommandLine, AcceptsTheDebugFlagInItsSpellings) {
  struct Case {
    std::vector<std::string> args;
    bool debug;
  } cases[] = {
      {{}, false},
      {{"-debug"}, true},
      {{"--debug"}, true},
      {{"-debug=true"}, true},
      {{"-debug=false"}, false},
      {{"-debug=1"}, true},
      {{"-debug", "rest"}, true},     // options end at the first plain argument
      {{"plain", "-debug"}, false},
  };
  for (const auto& c : cases) {
    auto parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.has_value()) << c.args.size();
    EXPECT_EQ(parsed->debug, c.debug);
  }
}

TEST(CommandLine, RefusesHelpUnknownOptionsAndBadValues) {
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"-help"}, {"-verbose"},
                                        {"-debug=yes"}}) {
    EXPECT_FALSE(ParseCommandLine(args).has_value()) << args[0];
  }
  EXPECT_EQ(ParseCommandLine({"-x"}).error().message, "flag provided but not defined: -x");
}

TEST(CommandLine, UsageNamesTheOption) {
  EXPECT_EQ(UsageText("orvik"), "Usage of orvik:\n  -debug\n    \tisDebug\n");
}

}  // namespace
}  // namespace orvik
