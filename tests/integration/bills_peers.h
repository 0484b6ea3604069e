/*
 * Gives each test a clean shop database and a fresh central server, with a client already
 * connected to it. Tests put rows in with Run or AddBills, script the server's replies through
 * server_, run the code under test, then check both ends: Count reads the shop's tables and
 * CallsOf the messages received. The emulator outlives a test, so SetUp empties the listed tables;
 * changes to other tables carry over to the next test in the suite. RPCConn and the shop identity
 * are process-wide, so these tests cannot run in parallel within one process.
 */
#pragma once
// The bill tests' peers: the shop database in the emulator (one per test suite) and the central
// server over TLS on loopback (one per test), with the agent's own channel to it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "central_methods.h"
#include "central_server.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "integration/bills_fixture.h"
#include "rpc/rpc_conn.h"
#include "rpc/syn_base_table_client.h"
#include "store/database.h"
#include "support/central_channel.h"

namespace orvik::test {

inline central::ScriptedReply Reply(std::string message, std::string deleteIDs = {}) {
  central::ScriptedReply reply;
  reply.message = std::move(message);
  reply.deleteIDs = std::move(deleteIDs);
  return reply;
}

class BillPeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(BillDatabaseOptions()); }
  static void TearDownTestSuite() { delete emulator_; }

  void SetUp() override {
    ASSERT_TRUE(db_.Open(emulator_->ConnectionString()));
    for (const char* table : {"T_CHECKOUT", "T_RECEIVE", "T_CONSUME", "T_CONSUMEWORKER", "T_CONSUMEDETAIL",
                              "T_CONSUMENOTE", "T_CLOCKNOTE", "T_RECEIVEMEMO", "T_RECEIVEPACKAGE", "T_CREDIT",
                              "T_CHECKOUTPAYMENT", "T_UPDATELOG", "T_AUTOID"}) {
      Run(std::string("delete from ") + table);
    }
    // Clears the stored change versions and times, so progress recorded by an earlier test does
    // not carry over.
    Run("update T_SYN_BASETABLE set SYS_CHANGE_VERSION = 0, F_LASTDATETIME = NULL "
        "where F_TABLENAME in ('T_CHECKOUT', 'T_RECEIVE')");

    Config.Deployment = DeploymentSettings{};
    CurTenantCode = "T001";
    CurShopID = "S001";
    server_ = StartCentralAndOpenChannel();
    ASSERT_TRUE(server_);
    // Has to follow the opening of the channel, because the client is built on whatever RPCConn
    // holds at this moment.
    client_ = std::make_shared<SynBaseTableClient>(RPCConn.load());
  }

  void TearDown() override {
    CloseChannel();
    // TearDown also runs after a failed assertion in SetUp, when there may be no server yet.
    if (server_) server_->Stop();
  }

  void Run(const std::string& sql) { ASSERT_TRUE(db_.Exec(sql)) << sql; }
  // Returns -1 for a failed query, an empty result or a value that is not an integer, so none of
  // these can pass for a count of 0.
  int64_t Count(const std::string& sql) {
    auto rows = db_.QueryRows(sql);
    EXPECT_TRUE(rows) << sql;
    return rows && !rows->rows.empty() ? rows->rows[0][0].AsInt64().value_or(-1) : -1;
  }

  // The calls of one method the server received, in order.
  std::vector<central::ReceivedCall> CallsOf(std::string_view method) {
    std::vector<central::ReceivedCall> calls;
    for (auto& call : server_->Calls())
      if (call.method == method) calls.push_back(std::move(call));
    return calls;
  }

  // `count` settled bills B<first>... in state null or 0, each with one reception.
  void AddBills(int first, int count) {
    std::string bills, receptions;
    for (int i = first; i < first + count; ++i) {
      // Odd numbers get NULL and even ones 0: AddBills(1, 3) gives B001 NULL, B002 0 and B003
      // NULL. Both states must count as not yet uploaded.
      const char* state = i % 2 ? "NULL" : "0";
      bills += fmt::format("{}('B{:03}', 'S001', GETDATE(), {})", bills.empty() ? "" : ",", i, state);
      receptions += fmt::format("{}('R{:03}', 'S001', 'B{:03}')", receptions.empty() ? "" : ",", i, i);
    }
    Run("insert into T_CHECKOUT (F_ID, F_SHOPID, F_DATETIME, F_ISCHECKED) values " + bills);
    Run("insert into T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID) values " + receptions);
  }

  static EmulatorProcess* emulator_;
  Database db_;
  std::unique_ptr<central::CentralServer> server_;
  std::shared_ptr<SynBaseTableClient> client_;
};
// Inline, because several test files include this header and each would otherwise define the
// member again.
inline EmulatorProcess* BillPeersTest::emulator_ = nullptr;

}  // namespace orvik::test
