#pragma once
// The schedules of the periodic jobs; debug mode uses short ones.
#include <string_view>

namespace orvik {

struct JobSchedule {
  std::string_view normal;
  std::string_view debug;
  std::string_view job;  // the job's name on the /status page; empty for none

  constexpr std::string_view For(bool isDebug) const { return isDebug ? debug : normal; }
};

inline constexpr JobSchedule kOperationLogSchedule{"@every 2m", "@every 1s", "operationLog"};
inline constexpr JobSchedule kBaseTableSchedule{"@every 10s", "@every 1s", "baseTable"};
inline constexpr JobSchedule kBillsSchedule{"@every 30s", "@every 1s", "bills"};
inline constexpr JobSchedule kUpdateSchedule{"@every 30m", "@every 15s", "update"};
inline constexpr JobSchedule kRemoteTaskSchedule{"@every 5m", "@every 30s", "remoteTask"};
// Not one of the jobs the page lists: it reads the store for the page.
inline constexpr JobSchedule kStoreStatusSchedule{"@every 20s", "@every 2s", ""};

}  // namespace orvik
