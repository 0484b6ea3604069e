#pragma once
// What the agent did last, for the /status page: per catalogue table its last download and
// upload, the last package check and the agent update offered, each job's last run, success and
// error, what the store looked like when a job last read it, and per hour of the last day the
// bills uploaded, the rows downloaded and the errors logged. Written from any thread; the page
// reads it without touching the database.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/thread_scoped.h"

namespace orvik {

enum class SyncDirection { Download, Upload };

using StatusClock = std::chrono::system_clock;

struct HourCounts {
  int64_t hour = 0;  // hours since the epoch
  int64_t billsUploaded = 0;
  int64_t rowsDownloaded = 0;
  int64_t errors = 0;
};

class StatusBoard {
 public:
  void TableSynced(const std::string& table, SyncDirection direction, const Result<void>& outcome);
  void PackagesChecked(const Result<void>& outcome);
  void AgentUpdateOffered(const std::string& version, const std::string& date);
  // `job` is empty for an error outside the jobs (start-up, HTTP requests).
  void ErrorLogged(std::string_view job, std::string_view text);

  // A run succeeds when it logged no error. A skipped run (its job was still busy) is no run.
  void RunStarted(const std::string& job, StatusClock::time_point at);
  void RunSkipped(const std::string& job, StatusClock::time_point startedAt);
  void RunEnded(const std::string& job, StatusClock::time_point startedAt, bool succeeded);

  void BillsUploaded(int64_t count);
  void RowsDownloaded(int64_t count);

  // A job reading the store for the page: `sample` is what it read, or why it could not.
  void StoreReadStarted();
  void StoreRead(Result<nlohmann::json> sample);

  // Every time as {"at": local time text, "ageSeconds"}, measured at `now`:
  // {"tables": {name: {"download": outcome, "upload": outcome}}, "packages": {"lastCheck":
  // outcome, "agentOffer": {"version", "date"}}, "jobErrors": {job: {"at", "ageSeconds",
  // "error"}}, "jobs": {job: {"lastRun", "lastSuccess", "lastError", "running", "runningSince"}},
  // "store": {"at", "ageSeconds", "ok", "error", "sample", "waitingSince"}, "hours": [24 x
  // {"hour": local "HH:00", "billsUploaded", "rowsDownloaded", "errors"}, oldest first]}, an
  // outcome being {"at", "ageSeconds", "ok", "error"}; whatever has not happened yet is absent.
  nlohmann::json Snapshot(StatusClock::time_point now = StatusClock::now()) const;

 private:
  struct Outcome {
    StatusClock::time_point at;
    bool ok = true;
    std::string error;
  };
  struct JobRecord {
    std::optional<StatusClock::time_point> lastEndedRun, lastSuccess;  // a run's start, its end
    std::optional<Outcome> lastError;
    std::multiset<StatusClock::time_point> running;
  };
  HourCounts& ThisHour();

  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, Outcome>> tables_;
  std::optional<Outcome> packagesChecked_;
  std::optional<std::pair<std::string, std::string>> agentOffer_;
  std::map<std::string, Outcome> jobErrors_;
  std::map<std::string, JobRecord> jobs_;
  std::optional<Outcome> storeRead_;
  nlohmann::json storeSample_;
  std::optional<StatusClock::time_point> storeReadStarted_;
  std::vector<HourCounts> hours_;
};

StatusBoard& AgentStatus();

// One run of a job: from its firing to the end of the last task the run started.
class JobRun {
 public:
  explicit JobRun(std::string job);
  ~JobRun();
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  const std::string& Job() const { return job_; }
  void ErrorLogged() { errors_ = true; }
  void Skip();

 private:
  std::string job_;
  StatusClock::time_point startedAt_;
  std::atomic<bool> errors_ = false;
  std::atomic<bool> skipped_ = false;
};

// Names the job whose run the calling thread works for while it lives, so that an error entry
// is recorded as that job's last error. RunDetached hands the run on to the tasks it starts.
class JobScope {
 public:
  // Starts a run of `job` (none for an empty name).
  explicit JobScope(std::string job);
  // Works for a run already started, e.g. by the thread that started this task.
  explicit JobScope(std::shared_ptr<JobRun> run);
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  ThreadScoped<JobRun> scope_;
};

// The job named for the calling thread; empty outside the jobs.
const std::string& CurrentJob();
// The run the calling thread works for; null outside the jobs.
std::shared_ptr<JobRun> CurrentJobRun();
// The current run did no work because its job was still busy.
void SkipCurrentRun();

// An error entry of the calling thread: the last error of its job, and a failed run.
void RecordErrorEntry(std::string_view text);

// While it lives, the error entries of the calling thread stand for a normal state (the log
// keeps their level): they count neither as a job's error nor in the hourly errors.
class NormalStateEntries {
 public:
  NormalStateEntries();
  ~NormalStateEntries();
  NormalStateEntries(const NormalStateEntries&) = delete;
  NormalStateEntries& operator=(const NormalStateEntries&) = delete;

 private:
  bool outer_;
};

}  // namespace orvik
