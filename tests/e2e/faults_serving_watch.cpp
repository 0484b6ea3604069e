/*
 * Polls the agent's /logs page from a background thread until the destructor ends it. A reply
 * counts as answered only with status 200 and the greeting at its start. Counters and last failure
 * are atomics, so a test can read them meanwhile.
 */
#include "e2e/faults_serving_watch.h"

#include <httplib.h>

#include <chrono>

namespace orvik::test {

namespace {

constexpr auto kBetweenAsks = std::chrono::milliseconds(250);
constexpr const char* kGreeting = "Hello Tessal软件 同步日志";

}  // namespace

// thread_ is the last member, so the atomics exist before Watch touches them.
ServingWatch::ServingWatch(int httpPort) : thread_([this, httpPort] { Watch(httpPort); }) {}

ServingWatch::~ServingWatch() {
  stopping_ = true;
  // Returns only after the request or pause in progress ends.
  thread_.join();
}

std::string ServingWatch::LastFailure() const {
  auto failure = lastFailure_.load();
  return failure ? *failure : std::string();
}

void ServingWatch::Watch(int httpPort) {
  httplib::Client client("127.0.0.1", httpPort);
  // Generous: a slow answer under load is still an answer; a hung one is not.
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(10));
  while (!stopping_) {
    auto reply = client.Get("/logs");
    if (reply && reply->status == 200 && reply->body.starts_with(kGreeting)) {
      ++answered_;
    } else {
      ++unanswered_;
      lastFailure_ = std::make_shared<const std::string>(
          reply ? "status " + std::to_string(reply->status) : httplib::to_string(reply.error()));
    }
    std::this_thread::sleep_for(kBetweenAsks);
  }
}

}  // namespace orvik::test
