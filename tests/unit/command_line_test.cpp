/*
 * Pins down what ParseCommandLine makes of the arguments, which it gets without the program name
 * in front. A good line yields the debug and check flags; a bad one yields an error whose message
 * is compared word for word. UsageText is checked apart from the parser, by its beginning, its end
 * and one phrase between.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <tuple>

namespace orvik {
namespace {

// A flag without a value means true, and a value is attached with an equals sign. A plain argument
// is no error: with "plain" first, parsing succeeds and the later -debug is simply not read.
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

// Asking for help also comes back without a value, so callers meet it on the same path as a
// mistyped option.
TEST(CommandLine, RefusesHelpUnknownOptionsAndBadValues) {
  // The type of the range is deduced from the first element, which is why only that one spells out
  // its vector.
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"-help"}, {"-verbose"},
                                        {"-debug=yes"}}) {
    EXPECT_FALSE(ParseCommandLine(args).has_value()) << args[0];
  }
  EXPECT_EQ(ParseCommandLine({"-x"}).error().message, "flag provided but not defined: -x");
}

// Each flag is set without touching the other, and both may be given together.
TEST(CommandLine, CheckIsAFlagOfItsOwn) {
  for (const auto& [args, check, debug] : {std::tuple{std::vector<std::string>{"-check"}, true, false},
                                           std::tuple{std::vector<std::string>{"-check", "-debug"}, true, true},
                                           std::tuple{std::vector<std::string>{"-check=false"}, false, false},
                                           std::tuple{std::vector<std::string>{"-debug"}, false, true}}) {
    auto parsed = ParseCommandLine(args);
    ASSERT_TRUE(parsed.has_value()) << args[0];
    EXPECT_EQ(parsed->check, check) << args[0];
    EXPECT_EQ(parsed->debug, debug) << args[0];
  }
  EXPECT_EQ(ParseCommandLine({"-check=maybe"}).error().message, "invalid boolean value \"maybe\" for -check: parse error");
}

// The start and end also fix the order, with -check listed before -debug.
TEST(CommandLine, UsageNamesTheOptions) {
  const std::string usage = UsageText("orvik");
  EXPECT_TRUE(usage.starts_with("Usage of orvik:\n  -check\n    \tcheck the installation without starting")) << usage;
  EXPECT_TRUE(usage.ends_with("  -debug\n    \tisDebug\n")) << usage;
  EXPECT_NE(usage.find("exit status 0 when all pass, 1 otherwise"), std::string::npos) << usage;
}

}  // namespace
}  // namespace orvik
