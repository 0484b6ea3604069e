#pragma once
// Process-wide values shared by every subsystem. Written during start-up before any job
// starts, except ClientShortName, which the greeting sets once while other threads may read.
#include <memory>
#include <string>

namespace orvik {

inline constexpr const char* Version = "3.1.1";

extern bool isDebug;
extern std::string CurTenantCode;
extern std::string CurShopID;
extern std::string ServerVer;

std::string ClientShortName();
void SetClientShortName(std::string name);

// The tenant label of alert texts: the short name directly followed by the tenant code.
std::string TenantLabel();

}  // namespace orvik
