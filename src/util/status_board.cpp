#include "util/status_board.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>

#include "log/log_line.h"

namespace orvik {

namespace {

constexpr int64_t kHoursShown = 24;

thread_local bool normalStateEntries = false;

int64_t HourOf(StatusClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::hours>(at.time_since_epoch()).count();
}

nlohmann::json TimeJson(StatusClock::time_point at, StatusClock::time_point now) {
  return {{"at", FormatLogTime(at)},
          {"ageSeconds", std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - at).count())}};
}

std::string LocalHourText(int64_t hour) {
  const auto at = StatusClock::time_point(std::chrono::hours(hour));
  return fmt::format("{:%H}:00", fmt::localtime(StatusClock::to_time_t(at)));
}

}  // namespace

void StatusBoard::TableSynced(const std::string& table, SyncDirection direction, const Result<void>& outcome) {
  const char* way = direction == SyncDirection::Download ? "download" : "upload";
  Outcome recorded{StatusClock::now(), outcome.has_value(), outcome ? std::string() : outcome.error().message};
  std::lock_guard lock(mutex_);
  tables_[table][way] = std::move(recorded);
}

void StatusBoard::PackagesChecked(const Result<void>& outcome) {
  Outcome recorded{StatusClock::now(), outcome.has_value(), outcome ? std::string() : outcome.error().message};
  std::lock_guard lock(mutex_);
  packagesChecked_ = std::move(recorded);
}

void StatusBoard::AgentUpdateOffered(const std::string& version, const std::string& date) {
  std::lock_guard lock(mutex_);
  agentOffer_ = {version, date};
}

void StatusBoard::ErrorLogged(std::string_view job, std::string_view text) {
  Outcome recorded{StatusClock::now(), false, std::string(text)};
  std::lock_guard lock(mutex_);
  ++ThisHour().errors;
  const std::string name = job.empty() ? "other" : std::string(job);
  jobErrors_[name] = recorded;
  if (!job.empty()) jobs_[name].lastError = std::move(recorded);
}

void StatusBoard::RunStarted(const std::string& job, StatusClock::time_point at) {
  std::lock_guard lock(mutex_);
  jobs_[job].running.insert(at);
}

void StatusBoard::RunSkipped(const std::string& job, StatusClock::time_point startedAt) {
  std::lock_guard lock(mutex_);
  JobRecord& record = jobs_[job];
  if (auto found = record.running.find(startedAt); found != record.running.end()) record.running.erase(found);
}

void StatusBoard::RunEnded(const std::string& job, StatusClock::time_point startedAt, bool succeeded) {
  const auto now = StatusClock::now();
  std::lock_guard lock(mutex_);
  JobRecord& record = jobs_[job];
  if (auto found = record.running.find(startedAt); found != record.running.end()) record.running.erase(found);
  record.lastEndedRun = std::max(record.lastEndedRun.value_or(startedAt), startedAt);
  if (succeeded) record.lastSuccess = now;
}

void StatusBoard::BillsUploaded(int64_t count) {
  std::lock_guard lock(mutex_);
  ThisHour().billsUploaded += count;
}

void StatusBoard::RowsDownloaded(int64_t count) {
  std::lock_guard lock(mutex_);
  ThisHour().rowsDownloaded += count;
}

void StatusBoard::StoreReadStarted() {
  const auto now = StatusClock::now();
  std::lock_guard lock(mutex_);
  storeReadStarted_ = now;
}

void StatusBoard::StoreRead(Result<nlohmann::json> sample) {
  const auto now = StatusClock::now();
  std::lock_guard lock(mutex_);
  storeReadStarted_.reset();
  storeRead_ = Outcome{now, sample.has_value(), sample ? std::string() : sample.error().message};
  // A failed read keeps the last good figures, shown with their age.
  if (sample) storeSample_ = std::move(*sample);
}

HourCounts& StatusBoard::ThisHour() {
  const int64_t hour = HourOf(StatusClock::now());
  if (hours_.empty() || hours_.back().hour != hour) {
    std::erase_if(hours_, [hour](const HourCounts& counts) { return counts.hour <= hour - kHoursShown; });
    hours_.push_back({.hour = hour});
  }
  return hours_.back();
}

nlohmann::json StatusBoard::Snapshot(StatusClock::time_point now) const {
  const auto outcomeJson = [now](const Outcome& outcome) {
    nlohmann::json json = TimeJson(outcome.at, now);
    json["ok"] = outcome.ok;
    json["error"] = outcome.error;
    return json;
  };
  const auto errorJson = [now](const Outcome& outcome) {
    nlohmann::json json = TimeJson(outcome.at, now);
    json["error"] = outcome.error;
    return json;
  };
  std::lock_guard lock(mutex_);
  nlohmann::json board = nlohmann::json::object();
  for (const auto& [table, ways] : tables_) {
    for (const auto& [way, outcome] : ways) board["tables"][table][way] = outcomeJson(outcome);
  }
  if (packagesChecked_) board["packages"]["lastCheck"] = outcomeJson(*packagesChecked_);
  if (agentOffer_) board["packages"]["agentOffer"] = {{"version", agentOffer_->first}, {"date", agentOffer_->second}};
  for (const auto& [job, outcome] : jobErrors_) board["jobErrors"][job] = errorJson(outcome);
  for (const auto& [job, record] : jobs_) {
    nlohmann::json& json = board["jobs"][job];
    json = nlohmann::json::object();
    std::optional<StatusClock::time_point> lastRun = record.lastEndedRun;
    if (!record.running.empty()) lastRun = std::max(lastRun.value_or(*record.running.rbegin()), *record.running.rbegin());
    if (lastRun) json["lastRun"] = TimeJson(*lastRun, now);
    if (record.lastSuccess) json["lastSuccess"] = TimeJson(*record.lastSuccess, now);
    if (record.lastError) json["lastError"] = errorJson(*record.lastError);
    json["running"] = record.running.size();
    if (!record.running.empty()) json["runningSince"] = TimeJson(*record.running.begin(), now);
  }
  if (storeRead_ || storeReadStarted_) {
    nlohmann::json& store = board["store"];
    if (storeRead_) {
      store = outcomeJson(*storeRead_);
      store["sample"] = storeSample_;
    }
    if (storeReadStarted_) store["waitingSince"] = TimeJson(*storeReadStarted_, now);
  }
  nlohmann::json hours = nlohmann::json::array();
  const int64_t last = HourOf(now);
  for (int64_t hour = last - kHoursShown + 1; hour <= last; ++hour) {
    const auto found = std::find_if(hours_.begin(), hours_.end(), [hour](const HourCounts& c) { return c.hour == hour; });
    const HourCounts counts = found == hours_.end() ? HourCounts{.hour = hour} : *found;
    hours.push_back({{"hour", LocalHourText(hour)},
                     {"billsUploaded", counts.billsUploaded},
                     {"rowsDownloaded", counts.rowsDownloaded},
                     {"errors", counts.errors}});
  }
  board["hours"] = std::move(hours);
  return board;
}

StatusBoard& AgentStatus() {
  // Never destroyed: detached tasks may still record while static objects are destroyed.
  static auto* board = new StatusBoard;
  return *board;
}

JobRun::JobRun(std::string job) : job_(std::move(job)), startedAt_(StatusClock::now()) {
  AgentStatus().RunStarted(job_, startedAt_);
}

JobRun::~JobRun() {
  if (!skipped_) AgentStatus().RunEnded(job_, startedAt_, !errors_);
}

void JobRun::Skip() {
  if (!skipped_.exchange(true)) AgentStatus().RunSkipped(job_, startedAt_);
}

JobScope::JobScope(std::string job)
    : JobScope(job.empty() ? std::shared_ptr<JobRun>() : std::make_shared<JobRun>(std::move(job))) {}

JobScope::JobScope(std::shared_ptr<JobRun> run) : scope_(std::move(run)) {}

const std::string& CurrentJob() {
  static const std::string none;
  const JobRun* run = ThreadScoped<JobRun>::Current();
  return run ? run->Job() : none;
}

std::shared_ptr<JobRun> CurrentJobRun() { return ThreadScoped<JobRun>::CurrentShared(); }

void SkipCurrentRun() {
  if (JobRun* run = ThreadScoped<JobRun>::Current()) run->Skip();
}

void RecordErrorEntry(std::string_view text) {
  if (normalStateEntries) return;
  if (JobRun* run = ThreadScoped<JobRun>::Current()) run->ErrorLogged();
  AgentStatus().ErrorLogged(CurrentJob(), text);
}

NormalStateEntries::NormalStateEntries() : outer_(std::exchange(normalStateEntries, true)) {}

NormalStateEntries::~NormalStateEntries() { normalStateEntries = outer_; }

}  // namespace orvik
