#include "rest/alert_inbox.h"

namespace orvik::rest {

void AlertInbox::Add(nlohmann::json alert) {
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

std::vector<nlohmann::json> AlertInbox::WaitFor(size_t count) const {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return alerts_.size() >= count; });
  return alerts_;
}

}  // namespace orvik::rest
