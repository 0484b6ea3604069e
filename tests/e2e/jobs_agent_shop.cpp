/*
 * Brings up the peers of one shop and leaves a folder in which the agent can be started. The
 * constructor starts the shop database, the REST peer and the central server before it writes
 * config.json and System.ini, because those files carry the ports the peers ended up with.
 * StartAgent then runs agents in that folder, and Log reads what they wrote there. A REST peer or
 * central server that fails to start ends the constructor with an exception.
 */
#include "jobs_agent_shop.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixtures/shop_database.h"
#include "support/test_certs.h"
#include "util/power_des.h"

namespace orvik::testing {

namespace {

std::string Cipher(const std::string& text) { return PowerDes::PowerEncryStr(text, "lumen").value(); }

}  // namespace

AgentShop::AgentShop() : agentDir_(root_.path() / "orvik") {
  database_ = std::make_unique<EmulatorProcess>(ShopDatabaseOptions());

  std::ofstream(root_.path() / "identity.json")
      << R"({"88": {"tenantCode": "T088", "shopID": "S001", "updateVer": "3.1.1", "updateURL": "", "checkSum": ""}})";
  rest_ = std::make_unique<ChildProcess>(
      ORVIK_REST_BINARY,
      std::vector<std::string>{"--port", "0", "--identity", (root_.path() / "identity.json").string()});
  // Port 0 lets the system choose, so the real port is known only from this line: "listening on
  // 40123" yields 40123 for the base URL.
  auto line = rest_->WaitForLine("listening on ");
  if (!line) throw std::runtime_error("the REST peer did not start: " + rest_->Stderr());
  const std::string restURL = "http://127.0.0.1:" + line->substr(std::string("listening on ").size());

  central::CentralOptions options;
  options.certFile = GetTestCerts().syncCert;
  options.keyFile = GetTestCerts().syncKey;
  options.shortName = "Lotus";
  auto started = central::CentralServer::Start(options);
  if (!started) throw std::runtime_error("the central server did not start: " + started.error().message);
  central_ = std::move(*started);

  std::filesystem::create_directories(agentDir_);
  nlohmann::json config = {
      {"SyncConfig",
       {{"Server", "127.0.0.1:" + std::to_string(central_->Port())},
        {"HTTPPort", "127.0.0.1:" + std::to_string(FreeLoopbackPort())}}},
      {"Key", {{"Pem", GetTestCerts().ca}}},
      {"Deployment", {{"RestBaseURL", restURL}}}};
  std::ofstream(agentDir_ / "config.json") << config.dump();
  // This file goes one level above the agent's folder, while config.json lies inside it.
  std::ofstream(root_.path() / "System.ini") << "[DataBase]\nFile=127.0.0.1," << database_->port()
                                             << ":KPLNSDBLocal\nUserName=" << Cipher(database_->options().user)
                                             << "\nPassword=" << Cipher(database_->options().password) << "\n";
}

AgentShop::~AgentShop() { central_->Stop(); }

ChildProcess AgentShop::StartAgent(const std::vector<std::string>& args) const {
  return ChildProcess(ORVIK_BINARY, args, {.workingDir = agentDir_, .extraEnv = {}});
}

// The file name follows the local date at the time of the call, and a file that does not exist yet
// gives an empty string.
std::string AgentShop::Log() const {
  std::time_t now = std::time(nullptr);
  char name[32];
  std::strftime(name, sizeof name, "log%Y%m%d.log", std::localtime(&now));
  std::ifstream in(agentDir_ / "synclogs" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orvik::testing
