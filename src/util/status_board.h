#pragma once
// What the agent did last, for the /status page: per catalogue table its last download and
// upload, the last package check and the agent update offered, and the last error of each job.
// Written from any thread; each record replaces the one before it.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

enum class SyncDirection { Download, Upload };

class StatusBoard {
 public:
  void TableSynced(const std::string& table, SyncDirection direction, const Result<void>& outcome);
  void PackagesChecked(const Result<void>& outcome);
  void AgentUpdateOffered(const std::string& version, const std::string& date);
  // `job` is empty for an error outside the jobs (start-up, HTTP requests).
  void ErrorLogged(std::string_view job, std::string_view text);

  // {"tables": {name: {"download": outcome, "upload": outcome}}, "packages": {"lastCheck":
  // outcome, "agentOffer": {"version", "date"}}, "jobErrors": {job: {"at", "error"}}}, an
  // outcome being {"at", "ok", "error"}; whatever has not happened yet is absent.
  nlohmann::json Snapshot() const;

 private:
  mutable std::mutex mutex_;
  nlohmann::json board_ = nlohmann::json::object();
};

StatusBoard& AgentStatus();

// Names the job whose run the calling thread works for while it lives, so that an error entry
// is recorded as that job's last error. RunDetached hands the name on to the tasks it starts.
class JobScope {
 public:
  explicit JobScope(std::string job);
  ~JobScope();
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  std::string outer_;
};

// The job named for the calling thread; empty outside the jobs.
const std::string& CurrentJob();

}  // namespace orvik
