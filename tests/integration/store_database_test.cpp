// The pooled database handle against the SQL Server emulator through the real ODBC driver.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <future>
#include <iostream>
#include <thread>

#include "store/database.h"
#include "support/emulator_process.h"
#include "support/wait_until.h"

namespace orvik {
namespace {

using test::EmulatorProcess;

// Sends real statements through the pool and checks the rows, counts and error texts that come
// back. The fixture's tests share one emulator process, but each opens its own Database on it and
// creates tables under names no other test uses. Exec yields the number of affected rows and
// QueryRows the columns and rows, and either may hold an error instead. The two tests outside the
// fixture start their own emulator, one of them because it freezes the process.
class DatabaseTest : public ::testing::Test {
 protected:
  // Started once for the suite and owned through the raw pointer until TearDownTestSuite. Each
  // test's db_ is gone by then, so no pool outlives the server.
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(); }
  static void TearDownTestSuite() { delete emulator_; }
  void SetUp() override { ASSERT_TRUE(db_.Open(emulator_->ConnectionString()).has_value()); }

  static EmulatorProcess* emulator_;
  Database db_;
};
EmulatorProcess* DatabaseTest::emulator_ = nullptr;

TEST_F(DatabaseTest, RoundTripsParametersAndReadsColumnKinds) {
  ASSERT_TRUE(db_.Exec("create table T_KINDS (F_ID varchar(20) primary key, F_NAME nvarchar(50), F_N int, "
                       "F_BIG bigint, F_PRICE money, F_RATE float, F_FLAG bit, F_AT datetime, F_NOTE nvarchar(10))"));
  // Six values are bound to the six markers, while price, flag and date are literals. The quotes
  // and Chinese text in the name must survive binding, 3000000000 is beyond a 32-bit integer, and
  // nullptr is stored as NULL.
  auto inserted = db_.Exec("insert into T_KINDS (F_ID, F_NAME, F_N, F_BIG, F_PRICE, F_RATE, F_FLAG, F_AT, F_NOTE) "
                           "values (?, ?, ?, ?, 12.5, ?, 1, '2024-01-05 10:20:30.123', ?)",
                           {std::string("K1"), std::string("足浴 'VIP'"), int64_t{7}, int64_t{3000000000},
                            2.25, nullptr});
  ASSERT_TRUE(inserted) << inserted.error().message;
  EXPECT_EQ(*inserted, 1);

  auto rows = db_.QueryRows("select F_ID, F_NAME, F_N, F_BIG, F_PRICE, F_RATE, F_FLAG, F_AT, F_NOTE from T_KINDS");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->rows.size(), 1u);
  const auto& r = rows->rows[0];
  EXPECT_EQ(r[0].text, "K1");
  EXPECT_EQ(r[1].text, "足浴 'VIP'");
  EXPECT_EQ(r[2].integer, 7);
  EXPECT_EQ(r[3].integer, 3000000000);
  EXPECT_EQ(rows->columns[4].kind, DbKind::Decimal);
  // Money has four decimals and is compared as text, so 12.5 comes back as 12.5000.
  EXPECT_EQ(r[4].text, "12.5000");
  EXPECT_EQ(r[5].kind, DbKind::Float);
  EXPECT_DOUBLE_EQ(r[5].real, 2.25);
  EXPECT_EQ(r[6].kind, DbKind::Bit);
  EXPECT_EQ(r[6].integer, 1);
  EXPECT_EQ(r[7].kind, DbKind::DateTime);
  // The last field is in nanoseconds: .123 seconds is 123000000.
  EXPECT_EQ(r[7].datetime, (DbDateTime{2024, 1, 5, 10, 20, 30, 123000000}));
  EXPECT_TRUE(r[8].IsNull());
}

TEST_F(DatabaseTest, ExpandsListsAndRunsNothingForAnEmptyList) {
  ASSERT_TRUE(db_.Exec("create table T_LIST (F_ID varchar(20) primary key)"));
  ASSERT_TRUE(db_.Exec("insert into T_LIST (F_ID) values ('a'),('b'),('c')"));
  // The whole list belongs to the single marker. Of its three values "x" matches no row, so two
  // rows are left, and the order by makes "c" the second.
  auto some = db_.QueryRows("select F_ID from T_LIST where F_ID in (?) order by F_ID",
                            {std::vector<std::string>{"a", "c", "x"}});
  ASSERT_TRUE(some) << some.error().message;
  ASSERT_EQ(some->rows.size(), 2u);
  EXPECT_EQ(some->rows[1][0].text, "c");

  // SQL does not accept "in ()", so an empty list has to give an empty result without a statement
  // being sent.
  auto none = db_.QueryRows("select F_ID from T_LIST where F_ID in (?)", {std::vector<std::string>{}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->rows.empty());
  // The comparison fails on an error as well as on a wrong count, so the delete must succeed with
  // zero rows.
  EXPECT_EQ(db_.Exec("delete from T_LIST where F_ID in (?)", {std::vector<std::string>{}}), 0);
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack) {
  ASSERT_TRUE(db_.Exec("create table T_TX (F_ID int primary key)"));
  {
    auto tx = db_.Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->Exec("insert into T_TX (F_ID) values (1)"));
    ASSERT_TRUE((*tx)->Rollback());
  }
  {
    auto tx = db_.Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->Exec("insert into T_TX (F_ID) values (2)"));
    ASSERT_TRUE((*tx)->Commit());
  }
  {
    auto tx = db_.Begin();  // dropped without an ending: rolled back
    ASSERT_TRUE((*tx)->Exec("insert into T_TX (F_ID) values (3)"));
  }
  // Of the keys 1, 2 and 3 only 2 was committed. The blocks above have ended by now, so the third
  // transaction is already undone.
  auto rows = db_.QueryRows("select F_ID from T_TX");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0][0].integer, 2);
}

TEST_F(DatabaseTest, ReportsTheServersErrorText) {
  auto failed = db_.Exec("select * from T_NOWHERE");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Invalid object name 'T_NOWHERE'.");
  EXPECT_TRUE(db_.Exec("select 1")) << "the connection stays usable";
}

// Every result of a batch counts, also after a first UPDATE or DELETE that touched no row
// (Microsoft's drivers answer "no data" for it).
TEST_F(DatabaseTest, BatchesAreReadToTheirLastResult) {
  ASSERT_TRUE(db_.Exec("create table T_BATCH (F_N int)"));
  // In both batches the first statement touches no row and the second fails. Reading that stopped
  // at the first result would report success and lose the error.
  for (const char* batch : {"update T_BATCH set F_N = 1 where 1 = 0\ninsert into T_NOWHERE values (1)",
                            "delete from T_BATCH where 1 = 0; insert into T_NOWHERE values (1)"}) {
    auto failed = db_.Exec(batch);
    ASSERT_FALSE(failed) << batch;
    EXPECT_EQ(failed.error().message, "Invalid object name 'T_NOWHERE'.");
  }
  // The counts are added up over the batch: 0 for the update and 2 for the insert.
  EXPECT_EQ(db_.Exec("update T_BATCH set F_N = 1 where 1 = 0\ninsert into T_BATCH values (1), (2)"), 2);
  EXPECT_EQ(db_.Exec("update T_BATCH set F_N = 1 where 1 = 0"), 0);
  // The delete gives only a count, so QueryRows has to pass over it to reach the select. The 2 are
  // the rows inserted above.
  auto rows = db_.QueryRows("delete from T_BATCH where 1 = 0; select count(*) from T_BATCH");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(rows->rows.at(0)[0].integer, 2);
}

TEST_F(DatabaseTest, PoolKeepsAtMostFiveOpenAndOneIdle) {
  std::atomic<size_t> mostOpen{0};
  std::vector<std::thread> workers;
  // Eight threads compete for at most five connections, so some have to wait for one to come free.
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(db_.QueryRows("select 1"));
        size_t open = db_.OpenConnections();
        size_t seen = mostOpen.load();
        // Raises the shared maximum without a lock. A failed exchange reloads seen, so the loop
        // ends once another thread has recorded a value at least as high.
        while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_LE(mostOpen.load(), 5u);
  // With the workers joined every connection has been given back; one is kept idle and the surplus
  // is closed.
  EXPECT_EQ(db_.OpenConnections(), 1u);
  EXPECT_EQ(db_.IdleConnections(), 1u);
}

TEST_F(DatabaseTest, StatementsPastTheirTimeOutAreCancelledAndThePoolGoesOn) {
  using namespace std::chrono_literals;
  // A separate pool with a one-second limit, so that db_ keeps its own settings. The 30-second
  // delays below can only end through that limit.
  Database shortWait;
  ASSERT_TRUE(shortWait.Open(emulator_->ConnectionString(), PoolLimits{.statementTimeout = 1s}));
  auto held = shortWait.Exec("WAITFOR DELAY '00:00:30'");
  EXPECT_FALSE(held) << "a statement held past its time-out fails";
  auto queried = shortWait.QueryRows("WAITFOR DELAY '00:00:30'; select 1");
  EXPECT_FALSE(queried);
  auto transaction = shortWait.Begin();
  ASSERT_TRUE(transaction);
  EXPECT_FALSE((*transaction)->Exec("WAITFOR DELAY '00:00:30'")) << "a transaction's statements likewise";
  // Ends the transaction and lets go of its connection before the pool is used again.
  transaction->reset();

  auto after = shortWait.QueryRows("select 1");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->rows.at(0).at(0).integer, 1);
  // Uses the same pool with a limit of 30 seconds. The two-second delay is past the pool's own
  // limit of one second, so success shows that the longer one applies.
  DbWithTimeout longer(shortWait, 30s);
  EXPECT_TRUE(longer.Exec("WAITFOR DELAY '00:00:02'")) << "work known to take long gets its own time-out";
}

// A server that stops answering altogether (stopped, or its machine gone): the driver's cancel at
// the time-out is never acknowledged, and the connection is cut instead of waiting again.
TEST(DatabaseStopped, AStatementEndsSoonAfterItsTimeOutAndThePoolRecovers) {
  using namespace std::chrono_literals;
  // Its own process, because stopping the shared one would freeze the other tests' server.
  EmulatorProcess emulator;
  Database db;
  ASSERT_TRUE(db.Open(emulator.ConnectionString(), PoolLimits{.statementTimeout = 10s}));
  // SIGSTOP freezes the process but leaves its sockets open, so the driver sees silence and not a
  // broken connection.
  ASSERT_EQ(kill(emulator.Pid(), SIGSTOP), 0);
  const auto started = std::chrono::steady_clock::now();
  // Run on another thread so that the test can stop waiting after kPatience if the statement never
  // ends.
  auto pending = std::async(std::launch::async, [&] { return db.Exec("update T_NONE set F_N = 1"); });
  const bool ended = pending.wait_for(test::kPatience) == std::future_status::ready;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Comes before the assertions: if one fails, the future's destructor still waits for the
  // statement, which might not end while the server is frozen.
  kill(emulator.Pid(), SIGCONT);
  ASSERT_TRUE(ended);
  auto held = pending.get();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message, "执行超时：数据库10秒没有响应，已断开连接") << "after " << took.count() << " ms";
  std::cout << "statement with a 10 s time-out on a stopped server ended after " << took.count() << " ms\n";

  // The cut connection cannot serve this query, so the pool has to open a new one to the resumed
  // server.
  auto after = db.QueryRows("select 1");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(db.OpenConnections(), 1u) << "the cut connection is not pooled again";
}

TEST(DatabaseLogin, WrongPasswordFailsToOpen) {
  EmulatorProcess emulator;
  Database db;
  std::string wrong = emulator.ConnectionString();
  wrong.replace(wrong.find(emulator.options().password), emulator.options().password.size(), "nope");
  // Open itself logs in, so a wrong password shows here and not at the first statement.
  auto opened = db.Open(wrong);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message.find("Login failed"), std::string::npos) << opened.error().message;
}

}  // namespace
}  // namespace orvik
