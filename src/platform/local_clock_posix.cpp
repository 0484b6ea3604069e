#include <time.h>

#include "platform/local_clock.h"

namespace orvik {

LocalClock LocalClockAt(std::chrono::sys_seconds at) {
  const std::time_t seconds = static_cast<std::time_t>(at.time_since_epoch().count());
  LocalClock clock;
  if (localtime_r(&seconds, &clock.fields) == nullptr) return FixedOffsetClock(at, std::chrono::minutes::zero());
  clock.offset = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(clock.fields.tm_gmtoff));
  if (clock.fields.tm_zone != nullptr) clock.abbreviation = clock.fields.tm_zone;
  return clock;
}

}  // namespace orvik
