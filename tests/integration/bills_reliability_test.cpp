// A fault at every step of the bill upload in turn: whatever fails, every settled bill reaches
// the central store once, as it was settled, and ends uploaded in the shop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "core/run_token.h"
#include "integration/bills_faulty_db.h"
#include "integration/bills_peers.h"
#include "sync/checkout_upload.h"

namespace orvik {
namespace {

namespace method = central::method;
using test::BillPeersTest;

enum class ServerFault { None, Refuse, LoseReply, NotOk };

// The central side of this test: the bills the server stored, by id, and how often each came.
class CentralBills {
 public:
  central::ScriptedReply Answer(const central::ReceivedCall& call, ServerFault fault) {
    central::ScriptedReply reply;
    reply.message = fault == ServerFault::NotOk ? "error" : "ok";
    if (fault == ServerFault::Refuse) {
      reply.failure = grpc::Status(grpc::StatusCode::UNAVAILABLE, "refused");
      return reply;
    }
    if (fault == ServerFault::NotOk) return reply;
    std::lock_guard lock(mutex_);
    for (const auto& bill : call.messages) {
      stored_[bill.value("id", "")] = bill;
      ++deliveries_[bill.value("id", "")];
    }
    // The bills are stored, but the reply never reaches the shop.
    if (fault == ServerFault::LoseReply) reply.failure = grpc::Status(grpc::StatusCode::INTERNAL, "reply lost");
    return reply;
  }
  std::map<std::string, nlohmann::json> Stored() {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  int Deliveries(const std::string& id) {
    std::lock_guard lock(mutex_);
    return deliveries_[id];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, nlohmann::json> stored_;
  std::map<std::string, int> deliveries_;
};

struct Fault {
  const char* step;
  const char* failingStatement;  // database statements containing this text fail
  ServerFault server = ServerFault::None;
  bool closedChannel = false;  // every send fails
  bool superseded = false;     // the job has started a newer run
  // The bills arrive but the shop cannot tell, so the next run sends them once more.
  bool arrivesTwice = false;
};

// Each step of the fault table settles bills of its own.
constexpr int kBillsPerStep = 7;

class BillReliabilityTest : public BillPeersTest {
 protected:
  // Every bill the shop marked uploaded is in the central store.
  void ExpectNoBillMarkedWithoutArriving(const char* step) {
    auto rows = db_.QueryRows("select F_ID from T_CHECKOUT where F_ISCHECKED = 1");
    ASSERT_TRUE(rows);
    const auto stored = central_.Stored();
    for (const auto& row : rows->rows) EXPECT_TRUE(stored.contains(row[0].AsText())) << step << " " << row[0].AsText();
  }

  CentralBills central_;
};

TEST_F(BillReliabilityTest, EveryBillArrivesOnceAsSettledWhateverFails) {
  std::atomic<ServerFault> serverFault{ServerFault::None};
  server_->Script().SetHandler(method::SyncCheckOutToServer, [&](const central::ReceivedCall& call) {
    return central_.Answer(call, serverFault.load());
  });
  const Fault faults[] = {
      {"claim", "Update Top(50) T_CHECKOUT"},
      {"read", "SELECT * FROM T_CHECKOUT  WHERE F_ISCHECKED = 6"},
      {"build", "from T_CONSUME where F_RECEIVEID in"},
      {"stream refused", "", ServerFault::Refuse},
      {"send", "", ServerFault::None, true},
      {"reply", "", ServerFault::LoseReply, false, false, true},
      {"reply not ok", "", ServerFault::NotOk},
      {"final mark", "Update T_CHECKOUT set F_ISCHECKED=1", ServerFault::None, false, false, true},
      {"superseded", "", ServerFault::None, false, true, false},  // claims nothing: sent once, by the next run
  };
  test::FaultyDb faulty(db_);
  auto closed = std::make_shared<RpcChannel>(RPCConn.load()->Raw());
  closed->Close();
  SynBaseTableClient closedClient(closed);
  auto generation = std::make_shared<RunGeneration>();

  int next = 1;
  for (const Fault& fault : faults) {
    AddBills(next, kBillsPerStep);
    Run(fmt::format("insert into T_CONSUME (F_ID, F_RECEIVEID, F_AMOUNT) values ('C{:03}', 'R{:03}', 1)", next, next));
    next += kBillsPerStep;

    faulty.FailWhen(fault.failingStatement);
    serverFault = fault.server;
    generation->current = fault.superseded ? 1 : 0;
    auto outcome = SyncCheckOutToServer(faulty, fault.closedChannel ? closedClient : *client_, RunToken(generation, 0));
    EXPECT_FALSE(outcome) << fault.step;
    ExpectNoBillMarkedWithoutArriving(fault.step);

    faulty.FailWhen("");
    serverFault = ServerFault::None;
    generation->current = 0;
    auto recovered = SyncCheckOutToServer(faulty, *client_, RunToken(generation, 0));
    EXPECT_TRUE(recovered) << fault.step << ": " << (recovered ? "" : recovered.error().message);
    ExpectNoBillMarkedWithoutArriving(fault.step);
  }
  for (int run = 0; run < 3; ++run) ASSERT_TRUE(SyncCheckOutToServer(db_, *client_));

  const int total = next - 1;
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT where F_ISCHECKED = 1"), total);
  EXPECT_EQ(Count("select count(*) from T_CHECKOUT"), total);
  const auto stored = central_.Stored();
  ASSERT_EQ(static_cast<int>(stored.size()), total);
  for (int i = 1; i <= total; ++i) {
    const std::string id = fmt::format("B{:03}", i);
    ASSERT_TRUE(stored.contains(id)) << id;
    const auto& bill = stored.at(id);
    EXPECT_THAT(bill["sqlMsg"]["insertSql"].get<std::string>(), ::testing::HasSubstr("'" + id + "'"));
    ASSERT_EQ(bill["receiveItems"].size(), 1u) << id;
    EXPECT_EQ(bill["receiveItems"][0]["checkOutID"], id);
    const Fault& step = faults[(i - 1) / kBillsPerStep];
    EXPECT_EQ(central_.Deliveries(id), step.arrivesTwice ? 2 : 1) << step.step << " " << id;
  }
}

}  // namespace
}  // namespace orvik
