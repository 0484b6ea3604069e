/*
 * Tests only for inequality, so an older offered version qualifies too.
 */
#include "app/start_update_decision.h"

#include "core/process_values.h"

namespace orvik {

bool WantsUpdateAtStart(const std::string& updateVer, bool isDebug) {
  return !updateVer.empty() && updateVer != Version && !isDebug;
}

}  // namespace orvik
