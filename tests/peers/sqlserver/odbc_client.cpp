/*
 * Runs SQL through ODBC and gathers the results as optional texts, where an empty optional stands
 * for NULL. Execute and FetchFirst each create a Statement, run it, ask Columns for its shape and
 * read cells through ReadText. Execute also binds parameters through BoundParams, whose buffers
 * must live until execution because the driver keeps only pointers to them. Checked return codes
 * become an OdbcError carrying the diagnostics of the handle that failed. The connection's query
 * timeout is applied as each Statement is created, so changing it does not touch one already
 * running.
 */
#include "odbc_client.h"

#include <memory>

namespace orvik::test {

namespace {

// Diagnostic records are numbered from 1, and the loop ends at the first number that has none. The
// state buffer holds five characters and a terminator. A message too long for its buffer comes
// back cut with SQL_SUCCESS_WITH_INFO, which still counts as success, so the record is kept.
std::vector<OdbcDiagnostic> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<OdbcDiagnostic> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    out.push_back({reinterpret_cast<char*>(state), static_cast<int>(native), reinterpret_cast<char*>(message)});
  }
  return out;
}

// Counted in UTF-16 units and inclusive: 4000 units still bind as SQL_WVARCHAR, 4001 as
// SQL_WLONGVARCHAR.
constexpr size_t kLargestShortChars = 4000;
constexpr size_t kLargestShortBytes = 8000;

void CheckHandle(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
  // SQL_NO_DATA passes because it is an ordinary outcome, such as an UPDATE that matches no row;
  // callers that care test for it themselves.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw OdbcError(Diagnostics(type, handle));
}

std::string Describe(const std::vector<OdbcDiagnostic>& diagnostics) {
  std::string text;
  for (const auto& d : diagnostics) text += "[" + d.state + "] (" + std::to_string(d.native) + ") " + d.message + "\n";
  return text.empty() ? "ODBC call failed without diagnostics" : text;
}

// Owns one statement handle for a single call, so leaving the scope, even by an exception, also
// drops any open cursor or unread results.
struct Statement {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  Statement(SQLHDBC dbc, SQLULEN timeoutSeconds) {
    // A failed allocation leaves no statement to ask, so its diagnostics are read from the
    // connection.
    CheckHandle(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle), SQL_HANDLE_DBC, dbc);
    if (timeoutSeconds) Check(SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeoutSeconds), 0));
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
  void Check(SQLRETURN rc) const { CheckHandle(rc, SQL_HANDLE_STMT, handle); }
};

// Expects valid UTF-8, since the lead byte alone decides how many bytes follow. For E2 82 AC,
// extra is 2 and the mask 0x0F leaves 2; adding six bits from each following byte gives 0x82 and
// then 0x20AC, the euro sign.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += extra + 1;
    // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
    // bits give 0xD83D and lower ten bits 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Keeps bound parameter buffers alive until the statement has run.
struct BoundParams {
  // Each value sits behind its own unique_ptr so that its address stays put when a vector grows;
  // the driver holds these addresses from binding to execution.
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::unique_ptr<std::u16string>> wide;
  std::vector<std::unique_ptr<SQLLEN>> lengths;
  std::vector<std::unique_ptr<OdbcParam>> values;

  SQLLEN* Length(SQLLEN v) {
    lengths.push_back(std::make_unique<SQLLEN>(v));
    return lengths.back().get();
  }

  void Bind(const Statement& st, SQLUSMALLINT n, const OdbcParam& param) {
    // Binds a private copy, because the branches below hand the driver pointers into the variant
    // itself.
    values.push_back(std::make_unique<OdbcParam>(param));
    OdbcParam& p = *values.back();
    if (std::holds_alternative<std::monostate>(p)) {
      // The indicator alone makes this NULL; the type and the size of 1 merely fill the
      // declaration.
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, Length(SQL_NULL_DATA)));
    } else if (auto* i = std::get_if<int64_t>(&p)) {
      // Fixed-size C types need no length, and a null indicator pointer means the value is not
      // NULL.
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, i, 0, nullptr));
    } else if (auto* d = std::get_if<double>(&p)) {
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, d, 0, nullptr));
    } else if (auto* t = std::get_if<NarrowText>(&p)) {
      texts.push_back(std::make_unique<std::string>(t->utf8));
      auto& s = *texts.back();
      SQLSMALLINT type = s.size() > kLargestShortBytes ? SQL_LONGVARCHAR : SQL_VARCHAR;
      // The declared size is kept at 1 or more so that an empty text does not declare a
      // zero-length type; the length of 0 still sends it as empty.
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, type, std::max<size_t>(s.size(), 1), 0,
                                s.data(), static_cast<SQLLEN>(s.size()), Length(static_cast<SQLLEN>(s.size()))));
    } else if (auto* w = std::get_if<WideText>(&p)) {
      wide.push_back(std::make_unique<std::u16string>(Utf16(w->utf8)));
      auto& s = *wide.back();
      SQLLEN bytes = static_cast<SQLLEN>(s.size() * 2);
      SQLSMALLINT type = s.size() > kLargestShortChars ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // The column size counts UTF-16 units but the buffer length and indicator count bytes: "abc"
      // passes 3 and 6.
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_WCHAR, type, std::max<size_t>(s.size(), 1), 0,
                                s.data(), bytes, Length(bytes)));
    } else if (auto* b = std::get_if<Binary>(&p)) {
      SQLLEN bytes = static_cast<SQLLEN>(b->bytes.size());
      SQLSMALLINT type = b->bytes.size() > kLargestShortBytes ? SQL_LONGVARBINARY : SQL_VARBINARY;
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_BINARY, type, std::max<size_t>(b->bytes.size(), 1),
                                0, b->bytes.data(), bytes, Length(bytes)));
    } else if (auto* dec = std::get_if<Decimal>(&p)) {
      // The number travels as text, so precision and scale must come from the caller: "12.50" fits
      // precision 4 and scale 2.
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, dec->precision, static_cast<SQLSMALLINT>(dec->scale),
                                dec->text.data(), static_cast<SQLLEN>(dec->text.size()), Length(static_cast<SQLLEN>(dec->text.size()))));
    } else if (auto* ts = std::get_if<SQL_TIMESTAMP_STRUCT>(&p)) {
      // With seven fractional digits, yyyy-mm-dd hh:mm:ss.fffffff is 27 characters long.
      st.Check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 27, 7, ts, 0, nullptr));
    }
  }
};

std::optional<std::string> ReadText(const Statement& st, SQLUSMALLINT column) {
  std::string value;
  char buffer[8192];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(st.handle, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    st.Check(rc);
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // When a value doesn't fit, the driver fills the buffer with 8191 characters and a terminator,
    // and reports what was left before this call, or SQL_NO_TOTAL. A value of 20000 bytes is read
    // as 8191, 8191 and 3618, and the last piece returns SQL_SUCCESS.
    size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer)) ? sizeof buffer - 1
                                                                                                  : static_cast<size_t>(indicator);
    value.append(buffer, got);
    if (rc == SQL_SUCCESS) break;
  }
  return value;
}

// An empty list means the current result has no columns, which is how Execute tells a row count
// from a result set.
std::vector<OdbcColumn> Columns(const Statement& st) {
  SQLSMALLINT count = 0;
  st.Check(SQLNumResultCols(st.handle, &count));
  std::vector<OdbcColumn> columns;
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, nullable = 0;
    OdbcColumn column;
    st.Check(SQLDescribeCol(st.handle, c, name, sizeof name, &nameLength, &column.sqlType, &column.size, &column.decimalDigits, &nullable));
    column.name = reinterpret_cast<char*>(name);
    columns.push_back(column);
  }
  return columns;
}

}  // namespace

OdbcError::OdbcError(std::vector<OdbcDiagnostic> diagnostics)
    : std::runtime_error(Describe(diagnostics)), diagnostics_(std::move(diagnostics)) {}

OdbcConnection::OdbcConnection(const std::string& connectionString) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())), SQL_NTS,
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // A constructor that throws gets no destructor call, so both handles are freed here, after the
    // diagnostics have been read from the connection.
    auto diagnostics = Diagnostics(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw OdbcError(std::move(diagnostics));
  }
}

OdbcConnection::~OdbcConnection() {
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

OdbcResult OdbcConnection::Execute(const std::string& sql, const std::vector<OdbcParam>& params) {
  Statement st(dbc_, queryTimeoutSeconds_);
  BoundParams bound;
  for (size_t i = 0; i < params.size(); ++i) bound.Bind(st, static_cast<SQLUSMALLINT>(i + 1), params[i]);
  // Without parameters the text runs directly; with them it is prepared first, and the comma
  // operator makes rc the result of SQLExecute.
  SQLRETURN rc = params.empty() ? SQLExecDirect(st.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)
                                : (st.Check(SQLPrepare(st.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)),
                                   SQLExecute(st.handle));
  st.Check(rc);
  OdbcResult result;
  // The first statement affected no rows; this is recorded as a count of 0, and no further results
  // are read.
  if (rc == SQL_NO_DATA) {
    result.rowCounts.push_back(0);
    return result;
  }
  for (;;) {
    auto columns = Columns(st);
    if (columns.empty()) {
      SQLLEN count = -1;
      st.Check(SQLRowCount(st.handle, &count));
      result.rowCounts.push_back(count);
    } else {
      OdbcResultSet set{columns, {}};
      while ((rc = SQLFetch(st.handle)) != SQL_NO_DATA) {
        st.Check(rc);
        OdbcRow row;
        for (SQLUSMALLINT c = 1; c <= columns.size(); ++c) row.push_back(ReadText(st, c));
        set.rows.push_back(std::move(row));
      }
      result.sets.push_back(std::move(set));
    }
    // Moves to the batch's next result. An error raised by a later statement surfaces here, and
    // the exception discards the results gathered so far.
    rc = SQLMoreResults(st.handle);
    if (rc == SQL_NO_DATA) break;
    st.Check(rc);
  }
  return result;
}

std::vector<OdbcRow> OdbcConnection::FetchFirst(const std::string& sql, size_t rows) {
  Statement st(dbc_, queryTimeoutSeconds_);
  st.Check(SQLExecDirect(st.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
  auto columns = Columns(st);
  std::vector<OdbcRow> out;
  // The size is tested before fetching, so asking for 2 rows never fetches a third.
  while (out.size() < rows && SQLFetch(st.handle) != SQL_NO_DATA) {
    OdbcRow row;
    for (SQLUSMALLINT c = 1; c <= columns.size(); ++c) row.push_back(ReadText(st, c));
    out.push_back(std::move(row));
  }
  // Discards the unread rows. The call fails if no cursor is open, so the SQL must produce a
  // result set.
  st.Check(SQLCloseCursor(st.handle));
  return out;
}

// With autocommit off, work stays in a transaction until Commit or Rollback; switching it back on
// commits what is open.
void OdbcConnection::SetAutocommit(bool on) {
  CheckHandle(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, dbc_);
}

void OdbcConnection::Commit() { CheckHandle(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_); }
void OdbcConnection::Rollback() { CheckHandle(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_); }

// Suits only information types that return a string, as the buffer is read as null-terminated
// text.
std::string OdbcConnection::Info(SQLUSMALLINT what) {
  char buffer[512] = {};
  SQLSMALLINT length = 0;
  CheckHandle(SQLGetInfo(dbc_, what, buffer, sizeof buffer, &length), SQL_HANDLE_DBC, dbc_);
  return buffer;
}

}  // namespace orvik::test
