/*
 * Keeps alerts in arrival order behind one mutex and gives readers copies, so a returned list
 * never changes under a test.
 */
#include "rest/alert_inbox.h"

namespace orvik::rest {

void AlertInbox::Add(nlohmann::json alert) {
  // Written before it is stored, so a waiter that sees the alert can already find its line in the
  // file.
  file_.Append(alert);
  {
    std::lock_guard lock(mutex_);
    alerts_.push_back(std::move(alert));
  }
  arrived_.notify_all();
}

std::vector<nlohmann::json> AlertInbox::All() const {
  std::lock_guard lock(mutex_);
  return alerts_;
}

std::vector<nlohmann::json> AlertInbox::WaitUntil(
    const std::function<bool(const std::vector<nlohmann::json>&)>& done, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so it must not call back into this inbox.
  arrived_.wait_for(lock, patience, [&] { return done(alerts_); });
  return alerts_;
}

std::vector<nlohmann::json> AlertInbox::WaitFor(size_t count, std::chrono::milliseconds patience) const {
  return WaitUntil([count](const std::vector<nlohmann::json>& alerts) { return alerts.size() >= count; }, patience);
}

}  // namespace orvik::rest
