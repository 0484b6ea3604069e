/*
 * Sends one named Hello with a three-second deadline and returns the reply's message, or passes
 * the call's error on for the caller to judge.
 */
#include "jobs/greeting.h"

#include <chrono>

namespace orvik {

namespace {
constexpr auto kGreetingDeadline = std::chrono::seconds(3);
constexpr const char* kGreetingName = "启动同步";
}  // namespace

Result<std::string> GreetCentralServer(UpdateLogClient& client) {
  updatelog::LogRequest greeting;
  greeting.set_name(kGreetingName);
  auto reply = client.Hello(greeting, kGreetingDeadline);
  if (!reply) return Fail(reply.error());
  return reply->message();
}

}  // namespace orvik
