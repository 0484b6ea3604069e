/*
 * Holds the latest outcome per subject in one JSON tree: each recorder overwrites its own slot
 * under the mutex, and Snapshot copies the whole tree out under the same lock. The job name is
 * separate state kept per thread, so it needs no lock; JobScope sets it and puts the outer one
 * back.
 */
#include "util/status_board.h"

#include <chrono>

#include "log/log_line.h"

namespace orvik {

namespace {

thread_local std::string currentJob;

std::string Now() { return FormatLogTime(std::chrono::system_clock::now()); }

nlohmann::json OutcomeOf(const Result<void>& outcome) {
  // A success still carries "error", as empty text, so a reader finds the same three keys either
  // way.
  return {{"at", Now()}, {"ok", outcome.has_value()}, {"error", outcome ? std::string() : outcome.error().message}};
}

}  // namespace

void StatusBoard::TableSynced(const std::string& table, SyncDirection direction, const Result<void>& outcome) {
  const char* way = direction == SyncDirection::Download ? "download" : "upload";
  auto recorded = OutcomeOf(outcome);
  std::lock_guard lock(mutex_);
  // operator[] creates missing levels, and the table's entry for the other direction stays.
  board_["tables"][table][way] = std::move(recorded);
}

void StatusBoard::PackagesChecked(const Result<void>& outcome) {
  auto recorded = OutcomeOf(outcome);
  std::lock_guard lock(mutex_);
  board_["packages"]["lastCheck"] = std::move(recorded);
}

void StatusBoard::AgentUpdateOffered(const std::string& version, const std::string& date) {
  std::lock_guard lock(mutex_);
  board_["packages"]["agentOffer"] = {{"version", version}, {"date", date}};
}

void StatusBoard::ErrorLogged(std::string_view job, std::string_view text) {
  nlohmann::json recorded = {{"at", Now()}, {"error", text}};
  std::lock_guard lock(mutex_);
  board_["jobErrors"][job.empty() ? "other" : std::string(job)] = std::move(recorded);
}

nlohmann::json StatusBoard::Snapshot() const {
  std::lock_guard lock(mutex_);
  return board_;
}

StatusBoard& AgentStatus() {
  // Never destroyed: detached tasks may still record while static objects are destroyed.
  static auto* board = new StatusBoard;
  return *board;
}

// With "B" opened inside "A", outer_ keeps "A" for the destructor, so scopes must end in reverse
// order on their own thread.
JobScope::JobScope(std::string job) : outer_(std::exchange(currentJob, std::move(job))) {}

JobScope::~JobScope() { currentJob = std::move(outer_); }

const std::string& CurrentJob() { return currentJob; }

}  // namespace orvik
