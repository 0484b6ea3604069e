#pragma once
// The maker's REST service for tests and the demo: the client package list per tenant, script
// ranges between versions, the task queue with its reports, and faults scripted per path
// (a delay before the reply, a body that replaces it). Everything can be set while it serves.
//
//   GET  /api/v1/client-app-version?tenantcode=T   {code 0, data: the tenant's packages}
//   GET  /api/sql/download?start=A&end=B            the reply scripted for A..B, else code 1
//   GET  /api/v1/pull-tasks?tenantCode=T&&shopID=S  {code 0, data: the shop's unreported tasks}
//   POST /api/v1/update-task                        the report is kept, its task leaves the queue
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "rest/rest_peer.h"

namespace orvik::rest {

inline constexpr const char* kClientAppVersionPath = "/api/v1/client-app-version";
inline constexpr const char* kScriptRangePath = "/api/sql/download";
inline constexpr const char* kPullTasksPath = "/api/v1/pull-tasks";
inline constexpr const char* kUpdateTaskPath = "/api/v1/update-task";

struct RouteFault {
  std::chrono::milliseconds delay{0};
  std::optional<std::string> body;  // sent instead of the route's reply, as it stands
};

class MakerService {
 public:
  void SetPackages(const std::string& tenantCode, nlohmann::json packages);
  // `reply` is the whole body: {"code":0,"msg":"","data":{...}} or anything else.
  void SetScriptRange(const std::string& start, const std::string& end, nlohmann::json reply);
  // {"uid":..,"tenantCode":..,"shopID":..,"task":..,"status":0,"message":""}
  void QueueTask(nlohmann::json task);
  void SetFault(const std::string& path, RouteFault fault);
  void ClearFaults();

  std::vector<nlohmann::json> Reports() const;
  // Waits until at least `count` reports have arrived (reports are sent on detached tasks), or
  // `patience` has passed; then the reports so far.
  std::vector<nlohmann::json> WaitForReports(size_t count,
                                             std::chrono::milliseconds patience = std::chrono::seconds(30)) const;

  // Reads {"packages":{tenant:[..]}, "ranges":[{"start","end","reply"}], "tasks":[..],
  // "faults":{path:{"delayMs":N,"body":".."}}}.
  Result<void> Load(const std::filesystem::path& file);

  void AddRoutes(RestPeer& peer);

 private:
  // Waits out the path's delay; true (with the body set) when a scripted body replaces the reply.
  bool Faulted(const std::string& path, httplib::Response& res) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable reported_;
  std::map<std::string, nlohmann::json> packages_;
  std::map<std::pair<std::string, std::string>, nlohmann::json> ranges_;
  std::vector<nlohmann::json> tasks_;
  std::vector<nlohmann::json> reports_;
  std::map<std::string, RouteFault> faults_;
};

}  // namespace orvik::rest
