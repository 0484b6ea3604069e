// Round trips to the database per bill of the bill upload: 1,000 settled bills, each with a
// payment, two receptions, and a consumption with its worker and a detail row under each
// reception, uploaded in the bills job's batches of 50 to the central server. The requests are
// counted at the emulator (its trace: batches, RPCs, transaction requests and cancels). Goal: 8.
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench_measure.h"
#include "central_methods.h"
#include "central_server.h"
#include "config/settings.h"
#include "fixtures/shop_database.h"
#include "rpc/rpc_conn.h"
#include "store/single_value.h"
#include "support/test_certs.h"
#include "sync/checkout_upload.h"

namespace {

constexpr int kBills = 1000;
constexpr double kGoal = 8;

// Rows of the bills, a thousand rows per statement.
std::string BillsSql() {
  std::string bills, payments, receptions, consumes, workers, details;
  for (int b = 1; b <= kBills; ++b) {
    const char* comma = b == 1 ? "" : ",";
    bills += fmt::format("{}('B{:04}', 'S001', 'CL{}', GETDATE(), 88, 0)", comma, b, b % 7);
    payments += fmt::format("{}('P{:04}', 'B{:04}', 'CL{}', 88, N'储值卡')", comma, b, b, b % 7);
    for (int r = 1; r <= 2; ++r) {
      const char* inner = b == 1 && r == 1 ? "" : ",";
      receptions += fmt::format("{}('R{:04}{}', 'S001', 'B{:04}', GETDATE())", inner, b, r, b);
      consumes += fmt::format("{}('C{:04}{}', 'R{:04}{}', 3, 1, 44, GETDATE())", inner, b, r, b, r);
      workers += fmt::format("{}('W{:04}{}', 'C{:04}{}', 'R{:04}{}', N'技师', 1, GETDATE())", inner, b, r, b, r, b, r);
      details += fmt::format("{}('D{:04}{}', 'C{:04}{}', N'备注')", inner, b, r, b, r);
    }
  }
  return "INSERT INTO T_CHECKOUT (F_ID, F_SHOPID, F_CLIENTID, F_DATETIME, F_MONEY, F_ISCHECKED) VALUES " + bills +
         "\nINSERT INTO T_CHECKOUTPAYMENT (F_ID, F_CHECKOUTID, F_CLIENTID, F_GATHERING, F_TYPE) VALUES " + payments +
         "\nINSERT INTO T_RECEIVE (F_ID, F_SHOPID, F_CHECKOUTID, F_DATETIME) VALUES " + receptions +
         "\nINSERT INTO T_CONSUME (F_ID, F_RECEIVEID, F_GOODSID, F_AMOUNT, F_PRICE, F_DATETIME) VALUES " + consumes +
         "\nINSERT INTO T_CONSUMEWORKER (F_ID, F_CONSUMEID, F_RECEIVEID, F_WORKERID, F_CLOCKTYPE, F_DATETIME) VALUES " +
         workers + "\nINSERT INTO T_CONSUMEDETAIL (F_ID, F_CONSUMEID, F_NOTE) VALUES " + details;
}

}  // namespace

int main() {
  orvik::test::EmulatorProcess emulator(orvik::test::ShopDatabaseOptions());
  orvik::Database db;
  if (!db.Open(emulator.ConnectionString())) return 1;
  if (auto filled = db.Exec(BillsSql()); !filled) {
    std::fprintf(stderr, "filling the bills failed: %s\n", filled.error().message.c_str());
    return 1;
  }

  orvik::central::CentralOptions central;
  central.certFile = orvik::test::GetTestCerts().syncCert;
  central.keyFile = orvik::test::GetTestCerts().syncKey;
  auto server = orvik::central::CentralServer::Start(central);
  if (!server) return 1;
  orvik::central::ScriptedReply ok;
  ok.message = "ok";
  (*server)->Script().Set(orvik::central::method::SyncCheckOutToServer, ok);
  orvik::Config.SyncConfig.Server = "127.0.0.1:" + std::to_string((*server)->Port());
  orvik::Config.Key.Pem = orvik::test::GetTestCerts().ca;
  if (!orvik::InitRPC()) return 1;
  orvik::SynBaseTableClient client(orvik::RPCConn.load());

  const size_t tracedBefore = emulator.TraceLines().size();
  int runs = 0;
  while (orvik::QueryInt64OrZero(db, "select count(*) from T_CHECKOUT where F_ISCHECKED <> 1").value_or(-1) > 0) {
    if (++runs > kBills) return 1;
    if (auto sent = orvik::SyncCheckOutToServer(db, client); !sent) {
      std::fprintf(stderr, "%s\n", sent.error().message.c_str());
      return 1;
    }
  }
  // The loop's own count, once per run, is no cost of the upload.
  const size_t requests = emulator.TraceLines().size() - tracedBefore - runs;
  const double perBill = double(requests) / kBills;
  std::printf("%d bills in %d runs: %zu requests to the database\n", kBills, runs, requests);
  return orvik::bench::Outcome(fmt::format("{:.2f} round trips per bill", perBill), fmt::format("<= {:.0f}", kGoal),
                               perBill <= kGoal);
}
