/*
 * Holds the process-wide values. The short name sits behind an atomic pointer to an unchanging
 * string, so a reader copies either the whole old name or the whole new one.
 */
#include "core/process_values.h"

#include <atomic>

namespace orvik {

bool isDebug = false;
std::string CurTenantCode;
std::string CurShopID;
std::string ServerVer;

namespace {
std::atomic<std::shared_ptr<const std::string>> shortName{std::make_shared<const std::string>()};
}

std::string ClientShortName() { return *shortName.load(); }

void SetClientShortName(std::string name) {
  shortName.store(std::make_shared<const std::string>(std::move(name)));
}

std::string TenantLabel() { return ClientShortName() + CurTenantCode; }

}  // namespace orvik
