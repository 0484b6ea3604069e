#pragma once
// The time zone of tests that read local times. A POSIX process chooses its own zone; a Windows
// process has the system's (under Wine the TZ of the environment it was started with), so there
// a test can only ask whether it is the one it needs.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>

#include <cstdlib>
#endif

namespace orvik::test {

// Makes the POSIX rule `rule` ("NST3:30NDT,M3.2.0,M11.1.0") this process's zone; false where a
// process cannot choose one.
inline bool UseTimeZone(const char* rule) {
#ifdef _WIN32
  (void)rule;
  return false;
#else
  setenv("TZ", rule, 1);
  tzset();
  return true;
#endif
}

// The shops' zone, China's: +0800 all year. False when it cannot be had (on Windows, a system
// in another zone).
inline bool UseShopTimeZone() {
#ifdef _WIN32
  TIME_ZONE_INFORMATION zone{};
  return GetTimeZoneInformation(&zone) == TIME_ZONE_ID_UNKNOWN && zone.Bias == -480;
#else
  return UseTimeZone("CST-8");
#endif
}

}  // namespace orvik::test
