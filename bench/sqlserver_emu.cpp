// The SQL Server emulator over one ODBC connection (FreeTDS driver): round trips per second for
// a one-row select by key and an update by key, rows per second for a 100,000-row select, and
// statements per second for a batched apply (hundreds of writes in one batch and transaction),
// and the select by key again while another connection keeps writing another table in
// transactions.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/emulator_process.h"

namespace {

using orvik::test::EmulatorProcess;

constexpr int kKeys = 1000;
constexpr int kBigRows = 100'000;

// Turns a failed ODBC call into an exception carrying the SQLSTATE and message of the handle's
// first diagnostic record. SQL_NO_DATA passes as success, so a caller that needs a row to have
// been found or changed must check that itself.
void Ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  SQLCHAR state[6] = {}, message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  throw std::runtime_error(std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message));
}

// One emulator with a keyed table and a 100,000-row table, one connection to it.
class Shop {
 public:
  Shop() : emulator_(EmulatorProcess::Options{.initSql = InitScript()}) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = Connect();
  }
  ~Shop() {
    Disconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  SQLHDBC dbc() const { return dbc_; }

  SQLHDBC Connect() {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc);
    std::string connection = emulator_.ConnectionString();
    Ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()), SQL_NTS, nullptr, 0, nullptr,
                        SQL_DRIVER_NOPROMPT),
       SQL_HANDLE_DBC, dbc);
    return dbc;
  }
  static void Disconnect(SQLHDBC dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }

 private:
  static std::string InitScript() {
    std::string sql = "CREATE TABLE T_ROOM (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_PRICE decimal(10,2));\n"
                      "CREATE TABLE T_BIG (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_PRICE decimal(10,2), F_AT datetime);\n";
    for (int i = 0; i < kKeys; ++i) {
      sql += "INSERT INTO T_ROOM VALUES (" + std::to_string(i) + ", N'房间" + std::to_string(i) + "', 12.50);\n";
    }
    // Doubling inserts fill the big table in a few statements.
    sql += "INSERT INTO T_BIG VALUES (1, N'消费记录', 18.00, '2024-01-05 10:20:30.123');\n";
    // Each statement copies the rows so far with their ids shifted by the current count: 1 row
    // becomes 2, then 4, then 8. After 16 doublings there are 65,536 rows; the 17th statement
    // copies only ids 1 to 34,464, because the WHERE clause stops at 100,000. The ids therefore
    // run from 1 to 100,000 without gaps.
    for (int have = 1; have < kBigRows; have *= 2) {
      sql += "INSERT INTO T_BIG SELECT F_ID + " + std::to_string(have) + ", F_NAME, F_PRICE, F_AT FROM T_BIG WHERE F_ID + " +
             std::to_string(have) + " <= " + std::to_string(kBigRows) + ";\n";
    }
    return sql;
  }

  EmulatorProcess emulator_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// The emulator starts on the first call, which each benchmark makes before its timed loop, so
// start-up is not in the figures. The object is never deleted, so ~Shop does not run.
Shop& TheShop() {
  static auto* shop = new Shop();  // one emulator for every benchmark; lives to the end
  return *shop;
}

// Owns one statement handle on a connection that must outlive it; freeing the handle also drops
// its cursor and bindings.
struct Statement {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle); }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
  // The leading :: is needed, since this member hides the free function of the same name.
  void Ok(SQLRETURN rc) const { ::Ok(rc, SQL_HANDLE_STMT, handle); }
};

void SelectByKey(benchmark::State& state, const char* sql) {
  Statement st(TheShop().dbc());
  SQLINTEGER key = 0;
  st.Ok(SQLPrepare(st.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS));
  st.Ok(SQLBindParameter(st.handle, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
  char name[128], price[32];
  SQLLEN nameLength, priceLength;
  for (auto _ : state) {
    key = static_cast<SQLINTEGER>(1 + state.iterations() % (kKeys - 1));  // a key of both tables
    st.Ok(SQLExecute(st.handle));
    st.Ok(SQLFetch(st.handle));
    st.Ok(SQLGetData(st.handle, 1, SQL_C_CHAR, name, sizeof name, &nameLength));
    st.Ok(SQLGetData(st.handle, 2, SQL_C_CHAR, price, sizeof price, &priceLength));
    st.Ok(SQLCloseCursor(st.handle));
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SelectOneRowByKey(benchmark::State& state) { SelectByKey(state, "SELECT F_NAME, F_PRICE FROM T_ROOM WHERE F_ID = ?"); }
BENCHMARK(BM_SelectOneRowByKey)->UseRealTime();

// A reader of T_BIG beside a writer that keeps a transaction over T_ROOM open most of the time.
void BM_SelectByKeyWhileAnotherTableIsWritten(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> written{0};
  std::thread writer([&] {
    SQLHDBC dbc = TheShop().Connect();
    {
      Statement st(dbc);
      std::string batch = "BEGIN TRAN;";
      for (int i = 0; i < 20; ++i) batch += " UPDATE T_ROOM SET F_PRICE = F_PRICE + 1 WHERE F_ID = " + std::to_string(i) + ";";
      batch += " COMMIT TRAN";
      while (!stop) {
        st.Ok(SQLExecDirect(st.handle, reinterpret_cast<SQLCHAR*>(batch.data()), SQL_NTS));
        while (SQLMoreResults(st.handle) == SQL_SUCCESS) {
        }
        ++written;
      }
    }
    Shop::Disconnect(dbc);
  });
  SelectByKey(state, "SELECT F_NAME, F_PRICE FROM T_BIG WHERE F_ID = ?");
  stop = true;
  writer.join();
  state.counters["writer_batches_per_s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelectByKeyWhileAnotherTableIsWritten)->UseRealTime();

void BM_UpdateOneRowByKey(benchmark::State& state) {
  Statement st(TheShop().dbc());
  SQLINTEGER key = 0;
  double price = 0;
  st.Ok(SQLPrepare(st.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>("UPDATE T_ROOM SET F_PRICE = ? WHERE F_ID = ?")), SQL_NTS));
  // Parameters are numbered by the order of the question marks: the price is 1, the key 2.
  st.Ok(SQLBindParameter(st.handle, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &price, 0, nullptr));
  st.Ok(SQLBindParameter(st.handle, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr));
  for (auto _ : state) {
    key = static_cast<SQLINTEGER>(state.iterations() % kKeys);
    price = 10.0 + static_cast<double>(state.iterations() % 100);
    st.Ok(SQLExecute(st.handle));
    SQLLEN rows = 0;
    st.Ok(SQLRowCount(st.handle, &rows));
    // An update that matches no row may come back as SQL_NO_DATA, which Ok lets through; the row
    // count is what reveals it.
    if (rows != 1) state.SkipWithError("update did not hit one row");
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateOneRowByKey)->UseRealTime();

void BM_BatchOfWritesInOneTransaction(benchmark::State& state) {
  Statement st(TheShop().dbc());
  constexpr int kStatements = 300;
  std::string batch = "SET XACT_ABORT ON; BEGIN TRAN;\n";
  for (int i = 0; i < kStatements; ++i)
    batch += "UPDATE T_ROOM SET F_PRICE = F_PRICE + 1 WHERE F_ID = " + std::to_string(i % kKeys) + ";\n";
  batch += "COMMIT TRAN";
  for (auto _ : state) {
    st.Ok(SQLExecDirect(st.handle, reinterpret_cast<SQLCHAR*>(batch.data()), SQL_NTS));
    while (SQLMoreResults(st.handle) == SQL_SUCCESS) {
    }
  }
  state.counters["statements_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kStatements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchOfWritesInOneTransaction)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SelectHundredThousandRows(benchmark::State& state) {
  Statement st(TheShop().dbc());
  int64_t rows = 0;
  SQLINTEGER id;
  char name[128], price[32];
  SQL_TIMESTAMP_STRUCT at;
  SQLLEN lengths[4];
  for (auto _ : state) {
    // Sent as text each time rather than prepared, so every pass includes parsing the statement.
    st.Ok(SQLExecDirect(st.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT F_ID, F_NAME, F_PRICE, F_AT FROM T_BIG")), SQL_NTS));
    // The columns are bound to the same buffers, so each fetch overwrites the row before it; the
    // conversion of every value is part of the measured work.
    st.Ok(SQLBindCol(st.handle, 1, SQL_C_SLONG, &id, 0, &lengths[0]));
    st.Ok(SQLBindCol(st.handle, 2, SQL_C_CHAR, name, sizeof name, &lengths[1]));
    st.Ok(SQLBindCol(st.handle, 3, SQL_C_CHAR, price, sizeof price, &lengths[2]));
    st.Ok(SQLBindCol(st.handle, 4, SQL_C_TYPE_TIMESTAMP, &at, 0, &lengths[3]));
    int64_t fetched = 0;
    while (SQLFetch(st.handle) != SQL_NO_DATA) ++fetched;
    st.Ok(SQLCloseCursor(st.handle));
    if (fetched != kBigRows) state.SkipWithError("wrong row count");
    rows += fetched;
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelectHundredThousandRows)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
