#pragma once
// Asks the agent's local HTTP interface for its log page again and again while faults are
// injected, and counts the times it did not answer: the agent must never stop serving.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace orvik::test {

class ServingWatch {
 public:
  explicit ServingWatch(int httpPort);
  ~ServingWatch();
  ServingWatch(const ServingWatch&) = delete;
  ServingWatch& operator=(const ServingWatch&) = delete;

  int Answered() const { return answered_; }
  int Unanswered() const { return unanswered_; }
  // What went wrong the last time it did not answer.
  std::string LastFailure() const;

 private:
  void Watch(int httpPort);

  std::atomic<bool> stopping_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> unanswered_{0};
  std::atomic<std::shared_ptr<const std::string>> lastFailure_;
  std::thread thread_;
};

}  // namespace orvik::test
