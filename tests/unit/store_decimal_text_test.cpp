#include <gtest/gtest.h>

#include <utility>

#include "store/decimal_text.h"

namespace orvik {
namespace {

// The same decimal and money values as FreeTDS and as Microsoft's drivers write them.
TEST(DecimalText, EveryDriverFormReadsAsFreeTdsWritesIt) {
  const std::pair<const char*, const char*> cases[] = {
      // FreeTDS, kept as it is
      {"0.5000", "0.5000"}, {"-0.5000", "-0.5000"}, {"12.3400", "12.3400"}, {"0", "0"},
      {"-7", "-7"}, {"922337203685477.5807", "922337203685477.5807"}, {"0.0000", "0.0000"},
      // Microsoft's drivers: no digit before the point of a value below one
      {".5000", "0.5000"}, {"-.5000", "-0.5000"}, {".0000", "0.0000"}, {"-.0001", "-0.0001"}, {".5", "0.5"},
      // both write these alike
      {"100", "100"}, {"", ""},
  };
  for (const auto& [driverText, normalised] : cases) EXPECT_EQ(NormalisedDecimalText(driverText), normalised) << driverText;
}

}  // namespace
}  // namespace orvik
