/*
 * Plays the maker's service from tables that tests fill through the setters or Load, while the
 * routes read them on the server's threads. One mutex guards all tables. A task stays in the queue
 * across pulls until a report with its uid arrives, which removes it and wakes WaitForReports.
 * Each route first passes through Faulted, except the report route, which stores the report before
 * that.
 */
#include "rest/maker_service.h"

#include <fstream>
#include <thread>

namespace orvik::rest {
namespace {

void SendJson(httplib::Response& res, const nlohmann::json& body) {
  res.set_content(body.dump(), "application/json;charset=utf-8");
}

nlohmann::json Envelope(int code, const std::string& msg, nlohmann::json data) {
  return {{"code", code}, {"msg", msg}, {"data", std::move(data)}};
}

}  // namespace

void MakerService::SetPackages(const std::string& tenantCode, nlohmann::json packages) {
  std::lock_guard lock(mutex_);
  packages_[tenantCode] = std::move(packages);
}

// The pair is matched exactly and ranges are not chained: with 1..2 and 2..3 set, a request for
// 1..3 gets code 1.
void MakerService::SetScriptRange(const std::string& start, const std::string& end, nlohmann::json reply) {
  std::lock_guard lock(mutex_);
  ranges_[{start, end}] = std::move(reply);
}

void MakerService::QueueTask(nlohmann::json task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void MakerService::SetFault(const std::string& path, RouteFault fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = std::move(fault);
}

void MakerService::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<nlohmann::json> MakerService::Reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<nlohmann::json> MakerService::WaitForReports(size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so reports that came earlier count and the call
  // may return at once.
  reported_.wait_for(lock, patience, [&] { return reports_.size() >= count; });
  return reports_;
}

// Entries are added to what is already set, with equal keys replaced. They take effect one by one,
// so a failure halfway leaves the earlier ones in place.
Result<void> MakerService::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail("cannot read " + file.string());
  nlohmann::json script = nlohmann::json::parse(in, nullptr, false);
  // Also catches invalid JSON, which parses to a discarded value instead of throwing.
  if (!script.is_object()) return Fail(file.string() + " is not a JSON object");
  try {
    // Held in locals: items() of a temporary would walk a destroyed value.
    const nlohmann::json packages = script.value("packages", nlohmann::json::object());
    const nlohmann::json faults = script.value("faults", nlohmann::json::object());
    for (const auto& [tenant, list] : packages.items()) SetPackages(tenant, list);
    for (const auto& range : script.value("ranges", nlohmann::json::array()))
      SetScriptRange(range.at("start"), range.at("end"), range.at("reply"));
    for (const auto& task : script.value("tasks", nlohmann::json::array())) QueueTask(task);
    for (const auto& [path, fault] : faults.items()) {
      // {"delayMs":200} alone waits 200 ms and then lets the route answer; adding "body" sends
      // that text after the wait.
      RouteFault scripted{std::chrono::milliseconds(fault.value("delayMs", 0)), std::nullopt};
      if (fault.contains("body")) scripted.body = fault.at("body").get<std::string>();
      SetFault(path, scripted);
    }
  } catch (const nlohmann::json::exception& e) {
    return Fail(file.string() + ": " + e.what());
  }
  return {};
}

// Takes the mutex itself, so callers must not hold it: std::mutex cannot be locked twice by one
// thread.
bool MakerService::Faulted(const std::string& path, httplib::Response& res) const {
  RouteFault fault;
  {
    std::lock_guard lock(mutex_);
    auto found = faults_.find(path);
    if (found == faults_.end()) return false;
    // Copied so that the sleep runs without the lock; otherwise one delayed path would hold up the
    // other routes and the setters, and ClearFaults could remove the entry in use.
    fault = found->second;
  }
  std::this_thread::sleep_for(fault.delay);
  if (!fault.body) return false;
  res.set_content(*fault.body, "application/json;charset=utf-8");
  return true;
}

// The handlers capture this object, so it must stay alive and in place while the peer serves.
void MakerService::AddRoutes(RestPeer& peer) {
  peer.Get(kClientAppVersionPath, [this](const httplib::Request& req, httplib::Response& res) {
    if (Faulted(kClientAppVersionPath, res)) return;
    std::lock_guard lock(mutex_);
    auto found = packages_.find(req.get_param_value("tenantcode"));
    // An unknown tenant is no error here: it gets code 0 with an empty list.
    SendJson(res, Envelope(0, "ok", found == packages_.end() ? nlohmann::json::array() : found->second));
  });
  peer.Get(kScriptRangePath, [this](const httplib::Request& req, httplib::Response& res) {
    if (Faulted(kScriptRangePath, res)) return;
    std::lock_guard lock(mutex_);
    auto found = ranges_.find({req.get_param_value("start"), req.get_param_value("end")});
    // A scripted reply goes out as the whole body, without an envelope added.
    SendJson(res, found != ranges_.end() ? found->second : Envelope(1, "没有这个版本范围的脚本", nullptr));
  });
  peer.Get(kPullTasksPath, [this](const httplib::Request& req, httplib::Response& res) {
    if (Faulted(kPullTasksPath, res)) return;
    std::lock_guard lock(mutex_);
    nlohmann::json due = nlohmann::json::array();
    // Due tasks are copied, not taken, so a client that pulls again before reporting gets the same
    // tasks.
    for (const auto& task : tasks_)
      if (task.value("tenantCode", "") == req.get_param_value("tenantCode") &&
          task.value("shopID", "") == req.get_param_value("shopID"))
        due.push_back(task);
    SendJson(res, Envelope(0, "ok", due));
  });
  peer.Post(kUpdateTaskPath, [this](const httplib::Request& req, httplib::Response& res) {
    nlohmann::json report = nlohmann::json::parse(req.body, nullptr, false);
    {
      std::lock_guard lock(mutex_);
      if (report.is_object()) {
        // Removal and storing share one lock, so a test that sees the report finds its task
        // already gone from later pulls.
        std::erase_if(tasks_, [&](const nlohmann::json& task) { return task.value("uid", "") == report.value("uid", ""); });
        reports_.push_back(report);
      }
    }
    reported_.notify_all();
    // The fault comes last here: a delayed or replaced reply looks like a failure to the client,
    // yet its report has been counted.
    if (Faulted(kUpdateTaskPath, res)) return;
    SendJson(res, report.is_object() ? Envelope(0, "ok", nullptr) : Envelope(1, "报告不是JSON对象", nullptr));
  });
}

}  // namespace orvik::rest
