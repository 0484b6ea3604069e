// Transactions between sessions through real clients: XACT_ABORT, how transactions end as the
// client is told, locks and waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "odbc_client.h"
#include "odbc_expect.h"
#include "raw_tds_client.h"
#include "support/emulator_process.h"

namespace orvik::test {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSchema = R"sql(
CREATE TABLE T_BILL (F_ID int NOT NULL PRIMARY KEY, F_AMOUNT int);
CREATE TABLE T_STOCK (F_ID int NOT NULL PRIMARY KEY, F_LEFT int);
)sql";

class EmulatorTransactionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { emulator_ = new EmulatorProcess(EmulatorProcess::Options{.initSql = kSchema}); }
  static void TearDownTestSuite() {
    delete emulator_;
    emulator_ = nullptr;
  }
  static std::string Connection() { return emulator_->ConnectionString(); }
  static std::string Scalar(OdbcConnection& db, const std::string& sql) {
    return db.Execute(sql).sets.at(0).rows.at(0).at(0).value_or("NULL");
  }
  static EmulatorProcess* emulator_;
};

EmulatorProcess* EmulatorTransactionsTest::emulator_ = nullptr;

// A statement run on its own thread, for one that has to wait for another session.
class Pending {
 public:
  Pending(OdbcConnection& db, std::string sql)
      : thread_([this, &db, sql = std::move(sql)] {
          try {
            auto result = db.Execute(sql);
            answer_ = result.sets.empty() ? "no rows" : result.sets.at(0).rows.at(0).at(0).value_or("NULL");
          } catch (const std::exception& e) {
            answer_ = e.what();
          }
        }) {}
  ~Pending() {
    if (thread_.joinable()) thread_.join();
  }
  std::string Answer() {
    thread_.join();
    return answer_;
  }

 private:
  std::string answer_;
  std::thread thread_;
};

// Long enough for a statement sent on another thread to have reached its lock wait. Nothing is
// measured: a statement that did not wait has answered with what it must not have seen.
void LetItReachItsWait() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// With XACT_ABORT ON any run-time error, even one that alone ends only its statement, rolls the
// transaction back and ends the batch; with it OFF the batch goes on past such an error.
TEST_F(EmulatorTransactionsTest, XactAbortRollsBackAndEndsTheBatchOnAnyRunTimeError) {
  OdbcConnection db(Connection());
  db.Execute("INSERT INTO T_BILL VALUES (100, 1)");
  struct Case {
    const char* bad;
    int native;
  } cases[] = {
      {"INSERT INTO T_BILL VALUES (100, 2)", 2627},
      {"INSERT INTO T_BILL VALUES (NULL, 2)", 515},
      {"SELECT 1 / 0", 8134},
      {"INSERT INTO T_BILL VALUES (CAST('x' AS int), 2)", 245},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    std::string batch = std::string("SET XACT_ABORT ON; BEGIN TRAN; INSERT INTO T_BILL VALUES (101, 1); ") + c.bad +
                        "; INSERT INTO T_BILL VALUES (102, 1); COMMIT TRAN";
    EXPECT_THAT(FailsWith(db, batch, c.native), Not(HasSubstr("The statement has been terminated.")));
    EXPECT_EQ(Scalar(db, "SELECT @@TRANCOUNT"), "0");
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM T_BILL WHERE F_ID IN (101, 102)"), "0");
  }
  // A cancel (here the driver's query time-out) ends the transaction as an error does.
  db.Execute("SET XACT_ABORT ON; BEGIN TRAN; INSERT INTO T_BILL VALUES (103, 1)");
  db.SetQueryTimeout(1);
  try {
    db.Execute("WAITFOR DELAY '00:00:30'");
    ADD_FAILURE() << "the wait was not cancelled";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.state(), "HYT00") << e.what();
  }
  db.SetQueryTimeout(0);
  EXPECT_EQ(Scalar(db, "SELECT @@TRANCOUNT"), "0");
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM T_BILL WHERE F_ID = 103"), "0");
  // The setting stays with the session until it is turned off again.
  FailsWith(db, "BEGIN TRAN; INSERT INTO T_BILL VALUES (101, 1); INSERT INTO T_BILL VALUES (100, 2); COMMIT TRAN", 2627);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM T_BILL WHERE F_ID = 101"), "0");
  EXPECT_THAT(FailsWith(db, "SET XACT_ABORT OFF; BEGIN TRAN; INSERT INTO T_BILL VALUES (101, 1); "
                            "INSERT INTO T_BILL VALUES (100, 2); INSERT INTO T_BILL VALUES (102, 1); COMMIT TRAN",
                        2627),
              HasSubstr("The statement has been terminated."));
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM T_BILL WHERE F_ID IN (101, 102)"), "2");
  db.Execute("DELETE FROM T_BILL WHERE F_ID >= 100");
}

// Sessions as SQL Server keeps them: an id of their own, the transaction a transaction-manager
// request begins keeps its name, a reset rolls back and says so, the server describes itself.
TEST_F(EmulatorTransactionsTest, SessionsKeepTheirIdsTransactionNamesAndResets) {
  OdbcConnection first(Connection()), second(Connection());
  std::string one = Scalar(first, "SELECT @@SPID"), two = Scalar(second, "SELECT @@SPID");
  EXPECT_NE(one, two);
  EXPECT_GE(std::stoi(one), 51);
  EXPECT_EQ(Scalar(first, "SELECT @@SPID"), one);
  struct Property {
    const char* name;
    const char* value;
  } properties[] = {{"ProductVersion", "16.0.1000.6"}, {"ProductMajorVersion", "16"}, {"Collation", "Chinese_PRC_CI_AS"},
                    {"EngineEdition", "3"}, {"ServerName", "ORVIK-EMU"}, {"NoSuchProperty", "NULL"}};
  for (const auto& property : properties)
    EXPECT_EQ(Scalar(first, std::string("SELECT SERVERPROPERTY('") + property.name + "')"), property.value) << property.name;
  // Assigning a variable in a select never comes back as a row.
  FailsWith(first, "EXEC sp_executesql N'SELECT @v = 1', N'@v int', @v = 5", 40000);

  RawTdsClient client(emulator_->port());
  ASSERT_TRUE(client.Login(emulator_->options().user, emulator_->options().password, emulator_->options().database));
  const std::string rolledBack("\xE3\x0B\x00\x0A\x00\x08", 6);
  std::string name = Utf16("shift");
  client.SendMessage(0x0E, AllHeaders() + std::string("\x05\x00\x00", 3) + static_cast<char>(name.size()) + name);
  ASSERT_TRUE(client.ReadMessage());
  client.SendMessage(0x01, AllHeaders() + Utf16("INSERT INTO T_BILL VALUES (150, 1); ROLLBACK TRAN shift"));
  std::string reply = client.ReadMessage().value_or("");
  EXPECT_FALSE(HasError(reply, 6401));
  EXPECT_THAT(reply, HasSubstr(rolledBack));
  // RESETCONNECTION (status bit 0x08) on a request sent inside a transaction.
  client.SendMessage(0x01, AllHeaders() + Utf16("BEGIN TRAN; INSERT INTO T_BILL VALUES (151, 1)"));
  ASSERT_TRUE(client.ReadMessage());
  std::string batch = AllHeaders() + Utf16("SELECT @@TRANCOUNT");
  uint16_t length = static_cast<uint16_t>(8 + batch.size());
  client.SendBytes(std::string{0x01, 0x09, static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0, 0, 1, 0} + batch);
  reply = client.ReadMessage().value_or("");
  EXPECT_THAT(reply, HasSubstr(rolledBack));
  EXPECT_EQ(Scalar(first, "SELECT COUNT(*) FROM T_BILL WHERE F_ID IN (150, 151)"), "0");
}

// Identity values are never handed out twice, not after a delete, not after a rollback, and
// IDENT_CURRENT answers for the table it names, whichever session inserted.
TEST_F(EmulatorTransactionsTest, IdentityValuesAreNeverHandedOutTwice) {
  OdbcConnection db(Connection()), other(Connection());
  db.Execute("CREATE TABLE T_SEQ (F_ID int IDENTITY(1,1) NOT NULL PRIMARY KEY, F_NOTE nvarchar(10))");
  db.Execute("CREATE TABLE T_SEQ_TEN (F_ID int IDENTITY(100,10) NOT NULL PRIMARY KEY, F_NOTE nvarchar(10))");
  EXPECT_EQ(Scalar(db, "SELECT IDENT_CURRENT('T_SEQ')"), "1");
  db.Execute("INSERT INTO T_SEQ (F_NOTE) VALUES (N'a'), (N'b')");
  db.Execute("DELETE FROM T_SEQ WHERE F_ID = 2");
  db.Execute("BEGIN TRAN; INSERT INTO T_SEQ (F_NOTE) VALUES (N'c'); ROLLBACK");
  other.Execute("INSERT INTO T_SEQ_TEN (F_NOTE) VALUES (N'x'), (N'y')");
  db.Execute("INSERT INTO T_SEQ (F_NOTE) VALUES (N'd')");
  EXPECT_EQ(Scalar(db, "SELECT F_ID FROM T_SEQ WHERE F_NOTE = N'd'"), "4");
  EXPECT_EQ(Scalar(db, "SELECT SCOPE_IDENTITY()"), "4");
  EXPECT_EQ(Scalar(db, "SELECT IDENT_CURRENT('T_SEQ')"), "4");
  EXPECT_EQ(Scalar(db, "SELECT IDENT_CURRENT('T_SEQ_TEN')"), "110");
  EXPECT_EQ(Scalar(db, "SELECT IDENT_CURRENT('T_BILL')"), "NULL");
  // TRUNCATE TABLE starts over at the seed.
  db.Execute("TRUNCATE TABLE T_SEQ");
  db.Execute("INSERT INTO T_SEQ (F_NOTE) VALUES (N'e')");
  EXPECT_EQ(Scalar(db, "SELECT F_ID FROM T_SEQ"), "1");
}

// A batched apply: hundreds of writes in one batch, each reporting its own row count, all or
// nothing under XACT_ABORT.
TEST_F(EmulatorTransactionsTest, ABatchOfManyWritesReportsEachCountAndIsAllOrNothing) {
  OdbcConnection db(Connection());
  constexpr int kRows = 150;
  auto batch = [&](int failAt) {
    std::string sql = "SET XACT_ABORT ON; BEGIN TRAN;\n";
    for (int i = 0; i < kRows; ++i) sql += "INSERT INTO T_STOCK (F_ID, F_LEFT) VALUES (" + std::to_string(i) + ", 1);\n";
    for (int i = 0; i < kRows; ++i) {
      int id = i == failAt ? 0 : i;
      sql += i == failAt ? "INSERT INTO T_STOCK (F_ID, F_LEFT) VALUES (" + std::to_string(id) + ", 2);\n"
                         : "UPDATE T_STOCK SET F_LEFT = F_LEFT + 1 WHERE F_ID = " + std::to_string(id) + ";\n";
    }
    for (int i = 0; i < kRows; i += 2) sql += "DELETE FROM T_STOCK WHERE F_ID = " + std::to_string(i) + ";\n";
    return sql + "COMMIT TRAN";
  };
  FailsWith(db, batch(kRows / 2), 2627);
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM T_STOCK"), "0");
  EXPECT_EQ(Scalar(db, "SELECT @@TRANCOUNT"), "0");

  OdbcResult applied = db.Execute(batch(-1));
  EXPECT_EQ(applied.rowCounts.size(), static_cast<size_t>(kRows * 2 + kRows / 2));
  EXPECT_THAT(applied.rowCounts, Each(1));
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM T_STOCK WHERE F_LEFT = 2"), std::to_string(kRows / 2));
  db.Execute("SET XACT_ABORT OFF; DELETE FROM T_STOCK");
}

// The client is told how each transaction ended, whatever words the batch holds.
TEST_F(EmulatorTransactionsTest, TheClientLearnsWhetherItsTransactionCommittedOrRolledBack) {
  RawTdsClient client(emulator_->port());
  ASSERT_TRUE(client.Login(emulator_->options().user, emulator_->options().password, emulator_->options().database));
  auto batch = [&](const std::string& sql) {
    client.SendMessage(0x01, AllHeaders() + Utf16(sql));
    return client.ReadMessage().value_or("");
  };
  // ENVCHANGE of a commit (9) and of a rollback (10), each carrying the 8-byte descriptor.
  const std::string committed("\xE3\x0B\x00\x09\x00\x08", 6), rolledBack("\xE3\x0B\x00\x0A\x00\x08", 6);
  batch("BEGIN TRAN");
  std::string reply = batch("SET XACT_ABORT ON; INSERT INTO T_BILL VALUES (110, 1); INSERT INTO T_BILL VALUES (110, 1)");
  EXPECT_TRUE(HasError(reply, 2627));
  EXPECT_THAT(reply, HasSubstr(rolledBack));
  batch("SET XACT_ABORT OFF; BEGIN TRAN");
  reply = batch("INSERT INTO T_BILL VALUES (111, 1) /* no rollback here */; COMMIT");
  EXPECT_THAT(reply, HasSubstr(committed));
  EXPECT_THAT(reply, Not(HasSubstr(rolledBack)));
  batch("DELETE FROM T_BILL WHERE F_ID >= 110");
}

// Under READ COMMITTED a reader of a table with uncommitted changes waits for their end and
// reads what was committed; other tables are read at once.
TEST_F(EmulatorTransactionsTest, ReadersWaitForAnUncommittedWriteAndSeeTheOutcome) {
  OdbcConnection writer(Connection()), reader(Connection());
  writer.Execute("INSERT INTO T_BILL VALUES (120, 1)");
  writer.SetAutocommit(false);
  struct Case {
    const char* read;
    bool commit;
    const char* seen;
  } cases[] = {
      {"SELECT F_AMOUNT FROM T_BILL WHERE F_ID = 120", true, "2"},
      {"SELECT F_AMOUNT FROM T_BILL WHERE F_ID = 120", false, "2"},
      {"IF EXISTS (SELECT 1 FROM T_BILL WHERE F_AMOUNT = 3) SELECT 'changed' ELSE SELECT 'as before'", true, "changed"},
  };
  int amount = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    writer.Execute("UPDATE T_BILL SET F_AMOUNT = " + std::to_string(++amount) + " WHERE F_ID = 120");
    reader.SetQueryTimeout(20);
    EXPECT_EQ(Scalar(reader, "SELECT COUNT(*) FROM T_STOCK"), "0");  // a table the writer left alone
    Pending read(reader, c.read);
    LetItReachItsWait();
    if (c.commit) writer.Commit();
    else writer.Rollback(), --amount;
    EXPECT_EQ(read.Answer(), c.seen);
  }
  writer.SetAutocommit(true);
  writer.Execute("DELETE FROM T_BILL WHERE F_ID = 120");
}

// A cancel ends a lock wait at once: the client has its answer, the connection goes on, and the
// cancelled statement never takes effect.
TEST_F(EmulatorTransactionsTest, ACancelEndsALockWaitAndTheStatementNeverTakesEffect) {
  OdbcConnection holder(Connection()), waiter(Connection());
  holder.SetAutocommit(false);
  holder.Execute("INSERT INTO T_BILL VALUES (130, 1)");
  waiter.SetQueryTimeout(1);
  for (const char* sql : {"UPDATE T_BILL SET F_AMOUNT = 9 WHERE F_ID = 130", "INSERT INTO T_BILL VALUES (131, 7)",
                          "SELECT COUNT(*) FROM T_BILL"}) {
    try {
      waiter.Execute(sql);
      ADD_FAILURE() << sql << " did not wait";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.state(), "HYT00") << sql << ": " << e.what();
    }
    EXPECT_EQ(Scalar(waiter, "SELECT 1"), "1") << "after " << sql;
  }
  holder.Commit();
  EXPECT_EQ(Scalar(waiter, "SELECT COUNT(*) FROM T_BILL WHERE F_ID IN (130, 131) AND F_AMOUNT = 1"), "1");
  EXPECT_EQ(Scalar(waiter, "SELECT COUNT(*) FROM T_BILL WHERE F_ID IN (130, 131)"), "1");
  holder.Execute("DELETE FROM T_BILL WHERE F_ID = 130");
  holder.Commit();
}

// SET LOCK_TIMEOUT bounds every lock wait; 1222 ends the statement alone, the transaction stays.
TEST_F(EmulatorTransactionsTest, LockTimeoutEndsTheWaitWith1222) {
  OdbcConnection holder(Connection()), waiter(Connection());
  holder.SetAutocommit(false);
  holder.Execute("INSERT INTO T_BILL VALUES (140, 1)");
  for (const char* timeout : {"100", "0"}) {
    waiter.Execute(std::string("SET LOCK_TIMEOUT ") + timeout);
    for (const char* sql : {"SELECT COUNT(*) FROM T_BILL", "UPDATE T_BILL SET F_AMOUNT = 2 WHERE F_ID = 140"}) {
      EXPECT_THAT(FailsWith(waiter, sql, 1222), HasSubstr("Lock request time out period exceeded.")) << timeout;
    }
  }
  waiter.Execute("BEGIN TRAN");
  FailsWith(waiter, "SELECT COUNT(*) FROM T_BILL; SELECT 5", 1222);
  EXPECT_EQ(Scalar(waiter, "SELECT @@TRANCOUNT"), "1");
  waiter.Execute("ROLLBACK; SET LOCK_TIMEOUT -1");
  holder.Rollback();
  EXPECT_EQ(Scalar(waiter, "SELECT COUNT(*) FROM T_BILL WHERE F_ID = 140"), "0");
}

}  // namespace
}  // namespace orvik::test
