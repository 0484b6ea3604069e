#include "app/start_update_decision.h"

#include "app/process_values.h"

namespace orvik {

bool WantsUpdateAtStart(const std::string& updateVer, bool isDebug) {
  return !updateVer.empty() && updateVer != Version && !isDebug;
}

}  // namespace orvik
