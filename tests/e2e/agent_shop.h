#pragma once
// A shop for the agent as a process, with every peer it talks to: the shop database in the
// emulator, the maker's REST service with its alert relay and file host, and the central server
// (reference answers unless scripted) over TLS, both in the test's own process on 127.0.0.1.
// The agent runs in normal mode in "<root>/orvik"; KELVO's System.ini lies in "<root>".
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "central_server.h"
#include "rest/alert_inbox.h"
#include "rest/maker_service.h"
#include "rest/rest_peer.h"
#include "store/database.h"
#include "support/child_process.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"

namespace orvik::test {

// Polls `done` until it holds; false when the agent ended or `patience` ran out before it did.
bool WaitWhileRunning(ChildProcess& agent, const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::seconds(120));

struct AgentShopOptions {
  // T-SQL run on the fresh shop database after the fixture schema.
  std::string extraSql;
  // The shop identity the maker's service gives for tenant 88, the fixture's tenant.
  nlohmann::json identity = {{"tenantCode", "T088"}, {"shopID", "S001"}, {"updateVer", "3.1.1"},
                             {"updateURL", ""},      {"checkSum", ""}};
  // The central server's answer to the start-up greeting.
  std::string shortName = "Lotus";
  // Settings added to config.json's Deployment group.
  nlohmann::json deployment = nlohmann::json::object();
};

class AgentShop {
 public:
  static constexpr const char* kRestToken = "e2e-token";
  static constexpr const char* kAlertChat = "alert-chat";
  static constexpr const char* kNoticeChat = "notice-chat";

  AgentShop() : AgentShop(AgentShopOptions{}) {}
  explicit AgentShop(const AgentShopOptions& options);
  ~AgentShop();
  AgentShop(const AgentShop&) = delete;
  AgentShop& operator=(const AgentShop&) = delete;

  central::CentralServer& Central() { return *central_; }
  const EmulatorProcess& Database() const { return *database_; }
  rest::MakerService& Maker() { return maker_; }
  rest::AlertInbox& Alerts() { return alerts_; }

  // The agent started in its folder; `args` as on its command line.
  ChildProcess StartAgent(const std::vector<std::string>& args = {}) const;
  std::filesystem::path AgentDir() const { return agentDir_; }
  int HttpPort() const { return httpPort_; }

  // Today's log file of the agent.
  std::string Log() const;
  // Waits until today's log holds `text`; false when the agent ended first.
  bool WaitForLog(ChildProcess& agent, const std::string& text) const;
  // Waits until the agent answers on its HTTP port, then asks it; fails once the agent ended.
  httplib::Result Get(ChildProcess& agent, const std::string& path) const;

  // The REST peer's base URL, and the URL at which it serves a file of HostedFiles().
  std::string RestBaseURL() const { return restURL_; }
  std::filesystem::path HostedFiles() const { return hostedDir_; }
  std::string FileURL(const std::string& name) const { return restURL_ + "/files/" + name; }

  // The shop database over ODBC, opened on first use.
  orvik::Database& ShopDb();

 private:
  ScratchFolder root_;
  std::filesystem::path agentDir_;
  std::filesystem::path hostedDir_;
  int httpPort_ = 0;
  std::unique_ptr<EmulatorProcess> database_;
  rest::AlertInbox alerts_{std::filesystem::path()};
  rest::MakerService maker_;
  std::unique_ptr<rest::RestPeer> rest_;
  std::string restURL_;
  std::unique_ptr<central::CentralServer> central_;
  orvik::Database shopDb_;
};

}  // namespace orvik::test
