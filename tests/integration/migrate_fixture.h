#pragma once
// A shop for the migration tests: the shop database in the emulator behind the process-wide
// handle, the maker's REST service with its file host and alert relay in this process, and a
// scratch working folder with the log file in it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/shop_database.h"
#include "rest/alert_inbox.h"
#include "rest/maker_service.h"
#include "rest/rest_peer.h"
#include "store/gorp_version.h"
#include "support/scratch_folder.h"

namespace orvik::test {

class MigrateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A script file served at FileUrl(name).
  void HostScript(const std::string& name, const std::string& text);
  std::string FileUrl(const std::string& name) const;
  // The range start..end listing the URLs; `amount` is the declared script count.
  void OfferRange(const std::string& start, const std::string& end, const std::vector<std::string>& urls,
                  int amount);
  // The KELVO server entry of the package list; `updateDate` empty for none.
  void SetOffered(const std::string& version, const std::string& updateDate = {});

  GorpVersion Ledger(const std::string& kind);
  bool HasLedgerRow(const std::string& kind);
  bool TableExists(const std::string& name);
  std::string SystemVersion();
  // Waits until the system table's "Version" holds `version`; false when it never does.
  bool WaitForSystemVersion(const std::string& version);
  // Waits until `count` alerts whose content starts with `prefix` have arrived, and returns
  // them in their order of arrival (fewer when they do not come).
  std::vector<nlohmann::json> WaitForAlerts(const std::string& prefix, size_t count);
  // The first alert whose content starts with `prefix`; a failure and an empty alert when none comes.
  nlohmann::json WaitForAlert(const std::string& prefix);
  std::string LogText() const;
  std::vector<std::string> ScriptFolder() const;

  std::string base_;
  ScratchFolder folder_{ScratchFolder::Enter::Yes};
  std::filesystem::path hosted_ = folder_.path() / "hosted";
  std::unique_ptr<EmulatorProcess> emulator_;
  rest::AlertInbox inbox_{std::filesystem::path()};
  rest::MakerService service_;
  std::unique_ptr<rest::RestPeer> peer_;
};

}  // namespace orvik::test
