#include "agent_shop.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "e2e/log_entries.h"
#include "fixtures/shop_database.h"
#include "rest/alert_relay.h"
#include "rest/file_host.h"
#include "rest/shop_identity_route.h"
#include "support/agent_folder.h"
#include "support/test_certs.h"
#include "support/wait_until.h"

namespace orvik::test {

bool WaitWhileRunning(ChildProcess& agent, const std::function<bool()>& done, std::chrono::milliseconds patience) {
  WaitUntil([&] { return done() || !agent.Running(); }, patience);
  // Asked once more after the wait: an agent that has just ended may have met the condition with
  // its last output.
  return done();
}

AgentShop::AgentShop(const AgentShopOptions& options)
    : agentDir_(root_.path() / "orvik"), hostedDir_(root_.path() / "hosted"), httpPort_(FreeLoopbackPort()) {
  database_ = std::make_unique<EmulatorProcess>(ShopDatabaseOptions(options.extraSql));

  std::filesystem::create_directories(hostedDir_);
  std::ofstream(root_.path() / "identity.json") << nlohmann::json{{"88", options.identity}}.dump();
  rest_ = std::make_unique<rest::RestPeer>(std::filesystem::path());
  rest::AddAlertRelay(*rest_, alerts_);
  if (auto added = rest::AddShopIdentity(*rest_, root_.path() / "identity.json"); !added)
    throw std::runtime_error(added.error().message);
  maker_.AddRoutes(*rest_);
  rest::AddFileHost(*rest_, hostedDir_);
  auto restPort = rest_->Bind(0);
  if (!restPort) throw std::runtime_error("the REST peer did not start: " + restPort.error().message);
  restURL_ = "http://127.0.0.1:" + std::to_string(*restPort);
  rest_->Start();

  central::CentralOptions centralOptions;
  centralOptions.certFile = GetTestCerts().syncCert;
  centralOptions.keyFile = GetTestCerts().syncKey;
  centralOptions.shortName = options.shortName;
  auto started = central::CentralServer::Start(centralOptions);
  if (!started) throw std::runtime_error("the central server did not start: " + started.error().message);
  central_ = std::move(*started);

  nlohmann::json config = {
      {"SyncConfig",
       {{"Server", "127.0.0.1:" + std::to_string(central_->Port())},
        {"HTTPPort", "127.0.0.1:" + std::to_string(httpPort_)}}},
      {"Key", {{"Pem", GetTestCerts().ca}}},
      {"Deployment",
       {{"RestBaseURL", restURL_},
        {"AlertRelayURL", restURL_ + rest::kAlertRelayPath},
        {"RestToken", kRestToken},
        {"AlertChatID", kAlertChat},
        {"NoticeChatID", kNoticeChat}}}};
  config["Deployment"].update(options.deployment);
  WriteAgentFolder(agentDir_, config, LoginOf(*database_));
}

AgentShop::~AgentShop() {
  // The destructor runs only after a constructor that finished, so central_ and rest_ are set. The
  // connection is closed while the emulator still exists, and the REST peer stops while alerts_
  // and maker_, which its routes use, are still alive.
  shopDb_.Close();
  central_->Stop();
  rest_->Stop();
}

ChildProcess AgentShop::StartAgent(const std::vector<std::string>& args) const {
  return ChildProcess(ORVIK_BINARY, args, {.workingDir = agentDir_, .extraEnv = {}});
}

std::string AgentShop::Log() const {
  return TodaysLog(agentDir_);
}

bool AgentShop::WaitForLog(ChildProcess& agent, const std::string& text) const {
  // The log is read afresh at each poll, since the agent keeps adding to it.
  return WaitWhileRunning(agent, [&] { return Log().find(text) != std::string::npos; });
}

httplib::Result AgentShop::Get(ChildProcess& agent, const std::string& path) const {
  httplib::Client client("127.0.0.1", httpPort_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    auto reply = client.Get(path);
    // Whatever HTTP status comes back ends the loop, a 404 too. Only a failed connection or
    // request is retried, until the agent has ended or 120 seconds have passed; the failed result
    // is then returned.
    if (reply || !agent.Running() || std::chrono::steady_clock::now() > until) return reply;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

orvik::Database& AgentShop::ShopDb() {
  // Opens on the first call and again if the connection was closed in between.
  if (!shopDb_.IsOpen()) {
    if (auto opened = shopDb_.Open(database_->ConnectionString()); !opened)
      throw std::runtime_error("cannot open the shop database: " + opened.error().message);
  }
  return shopDb_;
}

}  // namespace orvik::test
