/*
 * Runs SQL over one ODBC connection and turns its results into DbValue rows or an affected-row
 * count. Open connects and tries to find the TCP socket the driver opened, so that a
 * StatementWatch can time the calls made on it. Statements and transaction calls pass through
 * Watched, which starts and stops that watch around the driver call. Arguments are bound from
 * buffers that live as long as the statement, and columns are read one by one with SQLGetData.
 * Failure gathers the driver's text and clears healthy_ when the link is gone, as Watched does
 * after a time-out.
 */
#include "store/odbc_connection.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

#include "platform/driver_socket.h"
#include "platform/odbc_api.h"
#include "store/statement_watch.h"
#include "store/decimal_text.h"
#include "util/utf16_text.h"

namespace orvik {

namespace {

// SQL Server's own type codes as drivers report them.
constexpr SQLSMALLINT kSqlTime2 = -154;
constexpr SQLSMALLINT kSqlDateTimeOffset = -155;

// SQL_SUCCESS_WITH_INFO is a success with a warning attached, such as a truncated read; ReadPieces
// depends on it passing here.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The pointer goes into the string's own buffer, so the string must stay alive and unchanged while
// the driver uses it.
SQLWCHAR* Wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// Drivers put their names in brackets before the server's text: "[FreeTDS][SQL Server]...".
std::string WithoutVendorPrefix(std::string text) {
  // Strips one bracketed name per turn, so "[FreeTDS][SQL Server]Invalid object" becomes "Invalid
  // object". A bracket that is not closed ends the loop and stays in the text.
  while (text.starts_with("[")) {
    auto close = text.find(']');
    if (close == std::string::npos) break;
    text.erase(0, close + 1);
  }
  return text;
}

struct DiagRecord {
  std::u16string state;  // the SQLSTATE, five characters
  std::string message;   // as the driver wrote it, vendor prefixes included
};

// Diagnostic records count from 1 and the loop ends at the first number that has none. They have
// to be read before another call on the same handle, since ODBC clears them then.
std::vector<DiagRecord> DiagRecords(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<DiagRecord> records;
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[2048];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, message,
                                  static_cast<SQLSMALLINT>(sizeof message / sizeof message[0]), &length);
    if (!Succeeded(rc)) break;
    // The reported length is that of the whole message, which may exceed the buffer, so it is
    // capped at the 2047 characters that fit before the terminator.
    std::u16string messageText(reinterpret_cast<char16_t*>(message),
                               std::min<size_t>(length, sizeof message / sizeof message[0] - 1));
    records.push_back({std::u16string(reinterpret_cast<char16_t*>(state), 5), Utf16ToUtf8(messageText)});
  }
  return records;
}

std::string DiagnosticsText(const std::vector<DiagRecord>& records) {
  std::string all;
  for (const DiagRecord& record : records) {
    if (!all.empty()) all += "; ";
    all += WithoutVendorPrefix(record.message);
  }
  return all.empty() ? std::string("unknown database error") : all;
}

// The diagnostics of a handle as one text; reports whether they say the link is gone.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, bool* linkLost = nullptr) {
  // The flag is set to true but not reset, so the caller starts it at false. Class 08 covers
  // connection errors, HYT00 and HYT01 time-outs; a statement that times out therefore counts as a
  // lost link too.
  const std::vector<DiagRecord> records = DiagRecords(type, handle);
  for (const DiagRecord& record : records) {
    if (linkLost && (record.state.starts_with(u"08") || record.state == u"HYT00" || record.state == u"HYT01"))
      *linkLost = true;
  }
  return DiagnosticsText(records);
}

// The driver manager found no driver of that name (IM002) or could not load it (IM003);
// unixODBC says the latter as a general warning of its own words.
bool DriverNotLoaded(const std::vector<DiagRecord>& records) {
  for (const DiagRecord& record : records) {
    if (record.state == u"IM002" || record.state == u"IM003" ||
        (record.state == u"01000" && record.message.find("Can't open lib") != std::string::npos))
      return true;
  }
  return false;
}

// The kind chosen here decides which C type ReadValue asks the driver for. Types not listed,
// character columns among them, are read as wide text.
DbKind KindOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_BIT: return DbKind::Bit;
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return DbKind::Integer;
    case SQL_REAL: return DbKind::Real;
    case SQL_FLOAT: case SQL_DOUBLE: return DbKind::Float;
    case SQL_DECIMAL: case SQL_NUMERIC: return DbKind::Decimal;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return DbKind::Bytes;
    case SQL_TYPE_DATE: return DbKind::Date;
    case SQL_TYPE_TIME: case kSqlTime2: return DbKind::Time;
    case SQL_TYPE_TIMESTAMP: return DbKind::DateTime;
    case kSqlDateTimeOffset: return DbKind::DateTimeOffset;
    case SQL_GUID: return DbKind::Guid;
    default: return DbKind::Text;
  }
}

// One statement handle, freed on every way out.
class Statement {
 public:
  Statement(SQLHDBC dbc, std::chrono::seconds timeout) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_);
    // ODBC takes integer attributes in the pointer argument itself, hence the cast of the number
    // of seconds.
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count())),
                   0);
  }
  ~Statement() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }
  // A copy would free the same handle a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// Runs a batch and answers the return code of its first result. Microsoft's drivers answer
// SQL_NO_DATA for a first UPDATE or DELETE that touched no row even when further statements
// follow, so that answer is checked with SQLMoreResults, which answers SQL_NO_DATA again only
// when the batch is done.
SQLRETURN ExecuteBatch(SQLHSTMT stmt, std::u16string& sql) {
  SQLRETURN rc = SQLExecDirectW(stmt, Wide(sql), static_cast<SQLINTEGER>(sql.size()));
  return rc == SQL_NO_DATA ? SQLMoreResults(stmt) : rc;
}

// Parameter buffers must outlive the execution.
struct BoundArg {
  std::u16string text;
  int64_t integer = 0;
  double real = 0;
  SQLLEN indicator = 0;
};

Result<void> BindArgs(SQLHSTMT stmt, const DbArgs& args, std::vector<BoundArg>& bound) {
  // Sized once before the first bind: the driver keeps the addresses of these elements until
  // execution, and a later growth of the vector would move them.
  bound.resize(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    BoundArg& b = bound[i];
    auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (auto* s = std::get_if<std::string>(&args[i])) {
      b.text = Utf8ToUtf16(*s);
      // The indicator counts bytes while the size below counts UTF-16 units: "abc" gives 6 and 3.
      // An empty text has indicator 0 but is declared with size 1.
      b.indicator = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
      SQLULEN size = std::max<SQLULEN>(1, b.text.size());
      // An nvarchar(n) parameter ends at 4000 units, so longer texts are bound as the long type.
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                            b.text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, size, 0, Wide(b.text),
                            b.indicator, &b.indicator);
    } else if (auto* n = std::get_if<int64_t>(&args[i])) {
      b.integer = *n;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0, nullptr);
    } else if (auto* d = std::get_if<double>(&args[i])) {
      b.real = *d;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.real, 0, nullptr);
    } else if (std::holds_alternative<std::nullptr_t>(args[i])) {
      // The null is carried by the indicator alone; the varchar(1) type is only there because a
      // parameter must declare one.
      b.indicator = SQL_NULL_DATA;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &b.indicator);
    } else {
      // By this point a list must already have become one placeholder and one argument per
      // element.
      return Fail("a list argument was not expanded");
    }
    if (!Succeeded(rc)) return Fail(Diagnostics(SQL_HANDLE_STMT, stmt));
  }
  return {};
}

// Reads a long character or binary column in pieces.
template <class Unit>
Result<std::basic_string<Unit>> ReadPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, bool& isNull) {
  std::basic_string<Unit> out;
  Unit buffer[4096];
  // Character data ends with a terminator the driver counts out of the buffer.
  const size_t room = cType == SQL_C_BINARY ? sizeof buffer / sizeof(Unit) : sizeof buffer / sizeof(Unit) - 1;
  for (;;) {
    SQLLEN indicator = 0;
    // Each call goes on where the one before stopped. SQL_SUCCESS_WITH_INFO means more is left,
    // SQL_SUCCESS marks the last piece, and SQL_NO_DATA says the column was already read to its
    // end.
    SQLRETURN rc = SQLGetData(stmt, column, cType, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) return Fail(Diagnostics(SQL_HANDLE_STMT, stmt));
    if (indicator == SQL_NULL_DATA) {
      isNull = true;
      return out;
    }
    // The indicator tells the bytes that were left before this call, or SQL_NO_TOTAL when the
    // driver does not know. Either way a full buffer yields room units: 5000 binary bytes arrive
    // as 4096 and then 904, and 5000 char bytes as 4095 and then 905.
    size_t got = (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(Unit) > room)
                     ? room
                     : static_cast<size_t>(indicator) / sizeof(Unit);
    out.append(buffer, got);
    if (rc == SQL_SUCCESS) break;
  }
  return out;
}

// Fixed-size kinds set rc and indicator and are judged after the switch. Kinds read through
// ReadPieces return their own errors and report null through isNull, leaving rc at success.
Result<DbValue> ReadValue(SQLHSTMT stmt, SQLUSMALLINT column, DbKind kind) {
  DbValue v;
  v.kind = kind;
  SQLLEN indicator = 0;
  SQLRETURN rc = SQL_SUCCESS;
  bool isNull = false;
  switch (kind) {
    case DbKind::Bit:
    case DbKind::Integer: {
      SQLBIGINT n = 0;
      rc = SQLGetData(stmt, column, SQL_C_SBIGINT, &n, sizeof n, &indicator);
      v.integer = n;
      break;
    }
    case DbKind::Real:
    case DbKind::Float:
      rc = SQLGetData(stmt, column, SQL_C_DOUBLE, &v.real, sizeof v.real, &indicator);
      break;
    case DbKind::Date: {
      SQL_DATE_STRUCT d{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_DATE, &d, sizeof d, &indicator);
      v.datetime = {d.year, d.month, d.day, 0, 0, 0, 0};
      break;
    }
    case DbKind::DateTime: {
      SQL_TIMESTAMP_STRUCT t{};
      rc = SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator);
      // ODBC gives the fraction in billionths of a second, so it is already the nanosecond value.
      v.datetime = {t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<uint32_t>(t.fraction)};
      break;
    }
    case DbKind::Bytes: {
      auto bytes = ReadPieces<uint8_t>(stmt, column, SQL_C_BINARY, isNull);
      if (!bytes) return std::unexpected(bytes.error());
      v.bytes.assign(bytes->begin(), bytes->end());
      break;
    }
    case DbKind::Decimal: {
      auto digits = ReadPieces<char>(stmt, column, SQL_C_CHAR, isNull);
      if (!digits) return std::unexpected(digits.error());
      v.text = NormalisedDecimalText(std::move(*digits));
      break;
    }
    case DbKind::Time: {
      auto text = ReadPieces<char16_t>(stmt, column, SQL_C_WCHAR, isNull);
      if (!text) return std::unexpected(text.error());
      std::string t = Utf16ToUtf8(*text);
      int h = 0, m = 0, s = 0;
      char fraction[16] = {};
      // A time of "10:20:30.1234567" fills four fields; its fraction is padded on the right to
      // "123456700", which is 123456700 ns. Without a fraction only three fields match and ns
      // stays 0.
      int fields = std::sscanf(t.c_str(), "%d:%d:%d.%9[0-9]", &h, &m, &s, fraction);
      uint32_t ns = 0;
      if (fields == 4) {
        std::string f(fraction);
        f.resize(9, '0');
        ns = static_cast<uint32_t>(std::stoul(f));
      }
      // The date part is a fixed filler for a column that has none; the driver's own text is kept
      // beside it.
      v.datetime = {1900, 1, 1, h, m, s, ns};
      v.text = std::move(t);
      break;
    }
    default: {
      auto text = ReadPieces<char16_t>(stmt, column, SQL_C_WCHAR, isNull);
      if (!text) return std::unexpected(text.error());
      v.text = Utf16ToUtf8(*text);
      break;
    }
  }
  if (!Succeeded(rc)) return Fail(Diagnostics(SQL_HANDLE_STMT, stmt));
  // A null gives a fresh value, so its kind is Null and not the column's kind, and nothing
  // half-read remains in it.
  if (indicator == SQL_NULL_DATA || isNull) return DbValue{};
  return v;
}

constexpr const char* kCutOff = "执行超时：数据库{}秒没有响应，已断开连接";

// Connections open one at a time, so that the socket that appears belongs to the one opening.
std::mutex& ConnectMutex() {
  static std::mutex mutex;
  return mutex;
}

// The port the connection string names, to tell the database's socket from one another part of
// the process opened meanwhile.
std::optional<int> PortOf(const std::string& connectionString) {
  static const std::regex port("(^|;)\\s*port\\s*=\\s*([0-9]+)", std::regex::icase);
  std::smatch found;
  if (!std::regex_search(connectionString, found, port)) return std::nullopt;
  return std::stoi(found[2].str());
}

// The one socket in `after` that `before` lacks, preferring those to `port`.
std::optional<DriverSocket> NewSocket(const std::vector<DriverSocket>& before, const std::vector<DriverSocket>& after,
                                      std::optional<int> port) {
  // Sockets are matched by identity, not by port, because other connections to the same server may
  // already be open.
  std::set<uint64_t> known;
  for (const DriverSocket& socket : before) known.insert(socket.identity);
  std::vector<DriverSocket> fresh, toPort;
  for (const DriverSocket& socket : after) {
    if (known.contains(socket.identity)) continue;
    fresh.push_back(socket);
    if (port && socket.peerPort == *port) toPort.push_back(socket);
  }
  // Two candidates give no answer rather than a guess, since the watch would then act on a socket
  // of someone else. If two sockets appeared and one goes to the port, that one is taken; if
  // neither does, the result is empty.
  if (toPort.size() == 1) return toPort.front();
  if (fresh.size() == 1) return fresh.front();
  return std::nullopt;
}

}  // namespace

struct OdbcConnection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;

  // ODBC wants this order: disconnect, free the connection, then free the environment it was
  // allocated from. The flag keeps SQLDisconnect away from a handle that did not connect.
  ~Handles() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

Result<std::unique_ptr<OdbcConnection>> OdbcConnection::Open(const std::string& connectionString) {
  std::unique_ptr<OdbcConnection> conn(new OdbcConnection);
  // The handles belong to conn from here on, so each early return below frees whatever has been
  // allocated so far.
  conn->handles_ = std::make_unique<Handles>();
  Handles& h = *conn->handles_;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) return Fail("cannot allocate an ODBC environment");
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) return Fail(Diagnostics(SQL_HANDLE_ENV, h.env));
  // The login time-out of 15 seconds takes effect only if set before connecting.
  SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
  std::u16string wide = Utf8ToUtf16(connectionString);
  std::optional<DriverSocket> socket;
  {
    // The lock spans both socket listings and the connect between them; otherwise another Open
    // could add its socket to the difference.
    std::lock_guard lock(ConnectMutex());
    const std::vector<DriverSocket> before = ConnectedTcpSockets();
    SQLRETURN rc = SQLDriverConnectW(h.dbc, nullptr, Wide(wide), static_cast<SQLSMALLINT>(wide.size()), nullptr, 0,
                                     nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
      const std::vector<DiagRecord> records = DiagRecords(SQL_HANDLE_DBC, h.dbc);
      // This kind is what lets InitDB's pool opening tell the user which setting names the driver.
      const auto kind = DriverNotLoaded(records) ? Error::Kind::DriverMissing : Error::Kind::Other;
      return Fail(Error(DiagnosticsText(records), kind));
    }
    h.connected = true;
    socket = NewSocket(before, ConnectedTcpSockets(), PortOf(connectionString));
  }
  // When the socket could not be singled out there is no watch, and the connection works with the
  // driver's own query time-out alone.
  if (socket) conn->watch_ = std::make_unique<StatementWatch>(*socket);
  return conn;
}

// The watch goes first: its socket must not be shut down once the driver closes it.
OdbcConnection::~OdbcConnection() { watch_.reset(); }

template <class Call>
auto OdbcConnection::Watched(Call&& call) -> decltype(call()) {
  // Without a watch the call runs as it is. With one, a watch that fired marks the connection
  // unhealthy even if the call succeeded.
  if (!watch_) return call();
  watch_->Start(queryTimeout_);
  auto result = call();
  watch_->Stop();
  if (!watch_->Fired()) return result;
  healthy_ = false;
  // What succeeded still counts: only a failure is the time-out's.
  if (result) return result;
  return Fail(fmt::format(kCutOff, queryTimeout_.count()));
}

std::unexpected<Error> OdbcConnection::Failure(short handleType, void* handle) {
  bool lost = false;
  // The text is fetched first because asking for the dead flag below is a new call on the
  // connection handle and would clear the diagnostics kept there.
  std::string text = Diagnostics(handleType, handle, &lost);
  // Some drivers report a write to a dropped socket without a link state ("Unknown error");
  // the connection's own dead flag tells.
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!lost && Succeeded(SQLGetConnectAttr(handles_->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
      dead == SQL_CD_TRUE)
    lost = true;
  if (lost) healthy_ = false;
  return Fail(text);
}

Result<int64_t> OdbcConnection::Exec(std::string_view sql, const DbArgs& args) {
  return Watched([&] { return ExecWatched(sql, args); });
}

Result<void> OdbcConnection::Query(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) {
  // The caller's time with a row is not the server's.
  const DbRowVisitor paused = [&](const std::vector<DbColumn>& columns, const std::vector<DbValue>& row) {
    // Stopped while the visitor works and started again after it, so the time-out begins anew for
    // each further fetch and a slow visitor does not use it up.
    if (watch_) watch_->Stop();
    const bool more = visit(columns, row);
    if (watch_) watch_->Start(queryTimeout_);
    return more;
  };
  return Watched([&] { return QueryWatched(sql, args, watch_ ? paused : visit); });
}

Result<int64_t> OdbcConnection::ExecWatched(std::string_view sql, const DbArgs& args) {
  Statement stmt(handles_->dbc, queryTimeout_);
  std::vector<BoundArg> bound;
  if (auto b = BindArgs(stmt.get(), args, bound); !b) return std::unexpected(b.error());
  std::u16string wide = Utf8ToUtf16(sql);
  SQLRETURN rc = ExecuteBatch(stmt.get(), wide);
  int64_t affected = 0;
  // Every result of a batch is drained: an error of a later statement surfaces only here.
  while (rc != SQL_NO_DATA) {
    if (!Succeeded(rc)) return Failure(SQL_HANDLE_STMT, stmt.get());
    SQLLEN count = -1;
    // The last count reported wins and is not a sum: a batch that touches 3 rows and then 5
    // answers 5. A count of -1, meaning none is available, leaves the previous one.
    if (Succeeded(SQLRowCount(stmt.get(), &count)) && count >= 0) affected = count;
    rc = SQLMoreResults(stmt.get());
  }
  return affected;
}

Result<void> OdbcConnection::QueryWatched(std::string_view sql, const DbArgs& args, const DbRowVisitor& visit) {
  Statement stmt(handles_->dbc, queryTimeout_);
  std::vector<BoundArg> bound;
  if (auto b = BindArgs(stmt.get(), args, bound); !b) return std::unexpected(b.error());
  std::u16string wide = Utf8ToUtf16(sql);
  auto failed = [&] { return Failure(SQL_HANDLE_STMT, stmt.get()); };
  SQLRETURN rc = ExecuteBatch(stmt.get(), wide);
  // Statements before the query (in a batch) give results without columns: skip them.
  SQLSMALLINT columnCount = 0;
  for (;;) {
    // A batch that ends without any result set is a success, and visit is not called.
    if (rc == SQL_NO_DATA) return {};
    if (!Succeeded(rc)) return failed();
    SQLNumResultCols(stmt.get(), &columnCount);
    if (columnCount > 0) break;
    rc = SQLMoreResults(stmt.get());
  }

  std::vector<DbColumn> columns(static_cast<size_t>(columnCount));
  for (SQLUSMALLINT c = 1; c <= columnCount; ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(SQLDescribeColW(stmt.get(), c, name, 256, &nameLength, &type, &size, &digits, &nullable)))
      return failed();
    DbColumn& col = columns[c - 1];
    // The driver reports the full name length even if it cut the name, so the length is capped at
    // the 255 characters in the buffer.
    col.name = Utf16ToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(name), std::min<size_t>(nameLength, 255)));
    col.sqlType = type;
    col.kind = KindOf(type);
  }

  // One row vector serves the whole result: its values are replaced at the next fetch, so a
  // visitor copies what it wants to keep.
  std::vector<DbValue> row(columns.size());
  for (;;) {
    rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) return failed();
    // Read from left to right, as some drivers let SQLGetData move only forward within a row.
    for (size_t c = 0; c < columns.size(); ++c) {
      auto value = ReadValue(stmt.get(), static_cast<SQLUSMALLINT>(c + 1), columns[c].kind);
      if (!value) return std::unexpected(value.error());
      row[c] = std::move(*value);
    }
    // Returning false ends the reading early, and the query still counts as successful.
    if (!visit(columns, row)) break;
  }
  SQLCloseCursor(stmt.get());
  return {};
}

// With auto-commit off, the next statement opens a transaction that lasts until EndTransaction.
Result<void> OdbcConnection::SetAutoCommit(bool on) {
  return Watched([&]() -> Result<void> {
    SQLRETURN rc = SQLSetConnectAttr(handles_->dbc, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!Succeeded(rc)) return Failure(SQL_HANDLE_DBC, handles_->dbc);
    return {};
  });
}

Result<void> OdbcConnection::EndTransaction(bool commit) {
  return Watched([&]() -> Result<void> {
    // This ends the transaction but not the manual mode: later statements start a new one until
    // SetAutoCommit(true) is called.
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, handles_->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!Succeeded(rc)) return Failure(SQL_HANDLE_DBC, handles_->dbc);
    return {};
  });
}

}  // namespace orvik
