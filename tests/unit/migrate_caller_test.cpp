#include "migrate/migrate_caller.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(MigrateCallerAllowed, LoopbackAndTheListedAddressesOnly) {
  struct Case {
    const char* address;
    const char* allowed;
    bool expected;
  };
  const Case cases[] = {
      {"127.0.0.1", "", true},
      {"127.4.5.6", "", true},
      {"::1", "", true},
      {"192.168.1.20", "", false},
      {"192.168.1.20", "192.168.1.20", true},
      {"192.168.1.20", " 10.0.0.1,192.168.1.20 ", true},
      {"192.168.1.20", "10.0.0.1 192.168.1.21", false},
      {"192.168.1.2", "192.168.1.20", false},  // whole addresses, not prefixes
      {"fe80::1", "fe80::1", true},
      {"", ",, ", false},
      {"1.27.0.0", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MigrateCallerAllowed(c.address, c.allowed), c.expected) << c.address << " / " << c.allowed;
  }
}

}  // namespace
}  // namespace orvik
