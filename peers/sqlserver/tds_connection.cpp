/*
 * Serves one client over TDS: it logs the client in, then reads one message at a time, runs it on
 * the connection's session and writes the answer as tokens. Batches and RPC calls both end in
 * Execute, whose BatchResult WriteResults turns into tokens. Each DONE is held back in
 * pendingDone_ until it is known whether more follows, so tokens written directly must flush it
 * first or deliberately go ahead of it. Handlers snapshot the transaction before running and let
 * WriteStateChanges announce the difference before the response's closing DONE. A cancelled
 * response ends without a final DONE, and the attention is answered afterwards by its own message.
 */
#include "tds_connection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include "sql_error.h"
#include "tds_login.h"
#include "tds_param_declarations.h"
#include "tds_text_codec.h"
#include "tds_value_encoder.h"

namespace emu {

namespace {

// Versions compare as plain numbers, 0x71000001 < 0x72090002 < 0x74000004, which the cap and the
// minimum in Login and the test in SkipHeaders rely on.
constexpr uint32_t kTds71 = 0x71000001;
constexpr uint32_t kTds72 = 0x72090002;
constexpr uint32_t kTds74 = 0x74000004;
constexpr size_t kSmallestPacketSize = 512;

// Type codes of the ENVCHANGE token, fixed by the protocol.
constexpr uint8_t kEnvDatabase = 1;
constexpr uint8_t kEnvLanguage = 2;
constexpr uint8_t kEnvPacketSize = 4;
constexpr uint8_t kEnvBeginTransaction = 8;
constexpr uint8_t kEnvCommitTransaction = 9;
constexpr uint8_t kEnvRollbackTransaction = 10;
constexpr uint8_t kEnvResetAck = 18;

// Request codes that open a transaction-manager message; kTmBeginNext is a flag bit in a commit or
// rollback that asks for a new transaction straight after.
constexpr uint16_t kTmBegin = 5;
constexpr uint16_t kTmCommit = 7;
constexpr uint16_t kTmRollback = 8;
constexpr uint16_t kTmSave = 9;
constexpr uint8_t kTmBeginNext = 0x01;

// The command field of a DONE that closes a result set; the other DONE tokens here carry 0.
constexpr uint16_t kCommandSelect = 0xC1;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The SPID a connection's packets carry and @@SPID reads: 51 and up, as user sessions on SQL Server.
uint16_t ProcessIdOf(uint32_t connectionId) { return static_cast<uint16_t>(51 + connectionId % 30000); }

// The isolation level byte of a transaction-manager BEGIN; 0 leaves the session's as it is.
std::optional<IsolationLevel> IsolationLevelOf(uint8_t code) {
  // Codes outside 1 to 5 behave like 0: the caller gets nullopt and sets no level.
  switch (code) {
    case 1: return IsolationLevel::ReadUncommitted;
    case 2: return IsolationLevel::ReadCommitted;
    case 3: return IsolationLevel::RepeatableRead;
    case 4: return IsolationLevel::Serializable;
    case 5: return IsolationLevel::Snapshot;
    default: return std::nullopt;
  }
}

// SQL Server refuses a request with more parameters than this, whatever the procedure.
constexpr size_t kMaxRpcParameters = 2100;

// The state is 1 for each error built here; login errors pass their own severity instead of 16.
SqlError Error(int number, std::string message, int severity = 16) {
  return SqlError{.number = number, .state = 1, .severity = severity, .message = std::move(message)};
}

// "sys.sp_x" as "[sys].[sp_x]": a procedure name from the wire never becomes statement text.
std::string QuotedName(std::string_view name) {
  std::string out = "[";
  for (char c : name) {
    // A dot separates name parts, while a closing bracket is doubled so that it cannot end the
    // quoting: "a]b" becomes "[a]]b]".
    if (c == '.') out += "].[";
    else if (c == ']') out += "]]";
    else out += c;
  }
  return out + "]";
}

// Null when the value is NULL or of a type other than text, so callers must test the pointer.
const std::string* TextOf(const RpcParam& p) { return std::get_if<std::string>(&p.value); }

// The procedure's own name for a parameter the client sent without one.
std::string ParameterName(const RpcParam& p, const char* fallback) { return p.name.empty() ? fallback : p.name; }

}  // namespace

// The reader and writer are built on socket_, and tokens_ on writer_, so the class has to keep
// declaring them in this order.
TdsConnection::TdsConnection(int fd, uint32_t id, Engine& engine, const EmulatorOptions& options, StatementTrace& trace)
    : id_(id),
      engine_(engine),
      options_(options),
      trace_(trace),
      socket_(fd),
      reader_(socket_),
      writer_(socket_, ProcessIdOf(id)),
      tokens_(writer_) {}

// Exceptions end up here and close only this connection. Handlers that want the client to see an
// error must turn it into tokens themselves, as Execute does.
void TdsConnection::Serve() {
  try {
    if (!Login()) return;
    for (;;) {
      TdsMessage message = reader_.ReadMessage();
      if (message.ignored && message.type != TdsMessageType::Attention) {
        // The client gave the request up half sent: nothing runs, and one DONE says so.
        tokens_.Done(DoneToken::Done, done_status::kError, 0);
        writer_.EndMessage();
        continue;
      }
      // Placed after the check for ignored messages, so a withdrawn request resets nothing, and
      // before the dispatch, so the request already runs in the new session.
      if (message.resetConnection) ResetSession();
      switch (message.type) {
        case TdsMessageType::SqlBatch: HandleBatch(message.payload); break;
        case TdsMessageType::Rpc: HandleRpc(message.payload); break;
        case TdsMessageType::TransactionManager: HandleTransactionManager(message.payload); break;
        case TdsMessageType::Attention: HandleAttention(); break;
        default:
          throw TdsProtocolError("unexpected message type " + std::to_string(static_cast<int>(message.type)));
      }
    }
  } catch (const TdsConnectionClosed&) {
    // The client left; nothing to report.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connection %u closed: %s\n", id_, e.what());
  }
  // A connection that ends inside a transaction loses it, as on SQL Server.
  if (session_ && session_->InTransaction()) session_->Rollback();
}

// Returns true once the client is logged in and session_ exists. Refusals answer the client and
// return false, while a wrong message type throws. PRELOGIN is optional: a client may open with
// LOGIN7 directly.
bool TdsConnection::Login() {
  TdsMessage message = reader_.ReadMessage();
  if (message.type == TdsMessageType::PreLogin) {
    ValidatePreLogin(message.payload);
    writer_.Bytes(PreLoginResponse());
    writer_.EndMessage();
    message = reader_.ReadMessage();
  }
  if (message.type != TdsMessageType::Login7) throw TdsProtocolError("expected a LOGIN7 message");
  Login7 login = ParseLogin7(message.payload);
  // A client that offers a newer version is answered as 7.4; SkipHeaders and the token writer then
  // follow this agreed version.
  tdsVersion_ = std::min(login.tdsVersion, kTds74);
  tokens_.SetTdsVersion(tdsVersion_);
  // Built ahead of the checks because all three refusals below send it.
  SqlError loginFailed = Error(18456, "Login failed for user '" + login.userName + "'.", 14);
  if (tdsVersion_ < kTds71) {
    RefuseLogin({loginFailed});
    return false;
  }
  // Without a configured user this check is skipped and the login's name and password are not
  // compared with anything.
  if (options_.user && (login.userName != *options_.user || login.password != options_.password)) {
    RefuseLogin({loginFailed});
    return false;
  }
  session_ = engine_.NewSession();
  session_->WatchForCancel(this);
  session_->SetProcessId(ProcessIdOf(id_));
  sessionDatabase_ = session_->Database();
  // The emulator holds one database; a login may name it, in any case, or none.
  if (!login.database.empty() && Lower(login.database) != Lower(sessionDatabase_)) {
    RefuseLogin({Error(4060, "Cannot open database \"" + login.database + "\" requested by the login. The login failed.", 11),
                 loginFailed});
    return false;
  }
  // Keeps the client's spelling apart from the session's. After a login naming "MYDB" to a session
  // that says "MyDb", WriteStateChanges compares session names only and so reports no change.
  database_ = login.database.empty() ? sessionDatabase_ : login.database;

  // 0 asks for the default; other sizes are pulled into the supported range, so a request for 100
  // gets 512.
  size_t packetSize = login.packetSize == 0 ? kDefaultPacketSize
                                            : std::clamp<size_t>(login.packetSize, kSmallestPacketSize, kLargestPacketSize);
  tokens_.EnvChangeText(kEnvDatabase, database_, "master");
  tokens_.Info(5701, "Changed database context to '" + database_ + "'.");
  tokens_.EnvChangeCollation();
  tokens_.EnvChangeText(kEnvLanguage, "us_english", "");
  tokens_.Info(5703, "Changed language setting to us_english.");
  tokens_.LoginAck();
  tokens_.EnvChangeText(kEnvPacketSize, std::to_string(packetSize), std::to_string(packetSize));
  tokens_.Done(DoneToken::Done, done_status::kFinal, 0);
  writer_.EndMessage();
  // The new size is set only after the login response has ended, since the client learns of it
  // from that response.
  writer_.SetPacketSize(packetSize);
  reader_.SetPacketSizeLimit(packetSize);
  return true;
}

// Sends the errors in the given order and closes the response with a failed DONE. The caller must
// then return false, which makes Serve finish.
void TdsConnection::RefuseLogin(const std::vector<SqlError>& errors) {
  for (const auto& e : errors) tokens_.Error(e);
  tokens_.Done(DoneToken::Done, done_status::kError, 0);
  writer_.EndMessage();
}

// RESETCONNECTION, as a pooled connection is handed to its next user: the open transaction rolls
// back, the client is told so, and the session starts over as after login.
void TdsConnection::ResetSession() {
  // The snapshot is taken first because the transaction's id is still needed for the rollback
  // notice after the old session has been replaced.
  TransactionSnapshot before = Transaction();
  if (before.open) session_->Rollback();
  session_ = engine_.NewSession();
  // The cancel watch and process id were set on the old session, so the new one needs them again.
  session_->WatchForCancel(this);
  session_->SetProcessId(ProcessIdOf(id_));
  tokens_.EnvChangeText(kEnvResetAck, "", "");  // opens the request's response
  if (before.open) tokens_.EnvChangeTransaction(kEnvRollbackTransaction, before.id);
}

void TdsConnection::SkipHeaders(TdsByteReader& reader) const {
  // Clients before 7.2 send no header block; skipping one there would swallow the start of the
  // request.
  if (tdsVersion_ >= kTds72) SkipAllHeaders(reader);
}

TdsConnection::TransactionSnapshot TdsConnection::Transaction() const {
  // The id is meaningful only while open is true; code that compares snapshots tests open first.
  return {session_->InTransaction(), session_->TransactionId()};
}

// Turns an exception from the engine into a failed batch, so the handler can still complete its
// response and the connection goes on.
BatchResult TdsConnection::Execute(std::string_view sql, const std::vector<Param>& params) {
  try {
    return session_->Execute(sql, params);
  } catch (const std::exception& e) {
    BatchResult failed;
    failed.error = Error(8624, std::string("Internal Query Processor Error: ") + e.what());
    return failed;
  }
}

void TdsConnection::HandleBatch(const std::string& payload) {
  TdsByteReader reader(payload);
  SkipHeaders(reader);
  std::string sql = Utf16LeToUtf8(reader.Bytes(reader.Remaining()));
  // Recorded before execution, so a batch that fails or is cancelled is traced too.
  trace_.Record(id_, "batch", "", sql);
  TransactionSnapshot before = Transaction();
  BatchResult result = Execute(sql, {});
  // WriteResults leaves the last DONE queued. The state changes therefore reach the client ahead
  // of it, and EndResponse then sends it as the closing token.
  bool whole = WriteResults(result, DoneToken::Done);
  WriteStateChanges(before);
  if (whole) EndResponse(DoneToken::Done, done_status::kFinal);
  else CutResponse();
}

// Runs the calls of one message in order and closes each with a DONEPROC. A failed call does not
// stop the ones after it; a cancel does.
void TdsConnection::HandleRpc(const std::string& payload) {
  TdsByteReader reader(payload);
  SkipHeaders(reader);
  std::vector<RpcCall> calls;
  try {
    // All calls are parsed before the first one runs, so a malformed later call means that none
    // has taken effect.
    calls = ReadRpcCalls(reader);
  } catch (const TdsProtocolError& e) {
    // The message itself arrived whole, so the connection stays usable.
    tokens_.Error(Error(8009, std::string("The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect. ") + e.what() + "."));
    EndResponse(DoneToken::Done, done_status::kError);
    return;
  }
  // One snapshot covers the whole message: state changes are written once, before the last
  // DONEPROC or before the response is cut.
  TransactionSnapshot before = Transaction();
  for (size_t i = 0; i < calls.size(); ++i) {
    CallOutcome outcome = RunCall(calls[i]);
    if (!WriteResults(outcome.result, DoneToken::DoneInProc)) {
      WriteStateChanges(before);
      CutResponse();
      return;
    }
    FlushPendingDone(true);
    // A failed call sends no return status, but a handle it produced is still returned below, so a
    // statement whose first run failed stays usable through its handle.
    if (!outcome.result.error) tokens_.ReturnStatus(0);
    if (outcome.handle) tokens_.ReturnValueInt(outcome.handleOrdinal, outcome.handleName, *outcome.handle);
    bool last = i + 1 == calls.size();
    uint16_t status = outcome.result.error ? done_status::kError : done_status::kFinal;
    if (last) {
      WriteStateChanges(before);
      EndResponse(DoneToken::DoneProc, status);
    } else {
      tokens_.Done(DoneToken::DoneProc, status | done_status::kMore, 0);
    }
  }
}

TdsConnection::CallOutcome TdsConnection::RunCall(const RpcCall& call) {
  const auto& p = call.params;
  // The count includes the statement and its declarations: an ExecuteSql call with 2100 parameters
  // carries at most 2098 values.
  if (p.size() > kMaxRpcParameters) {
    CallOutcome out;
    out.result.error = Error(8003, "The incoming request has too many parameters. The server supports a maximum of "
                                   "2100 parameters. Reduce the number of parameters and resend the request.");
    return out;
  }
  auto missing = [&](const char* name) {
    CallOutcome out;
    out.result.error = Error(201, "Procedure or function '" + call.name + "' expects parameter '" + name + "', which was not supplied.");
    return out;
  };
  auto notText = [&](const char* name) {
    CallOutcome out;
    out.result.error = Error(214, "Procedure expects parameter '" + std::string(name) + "' of type 'ntext/nchar/nvarchar'.");
    return out;
  };
  switch (call.procedure) {
    case RpcProcedure::PrepExec:
    case RpcProcedure::Prepare: {
      // The parameters are handle, declarations, statement, then values. With two of them the
      // statement is missing; with fewer, the declarations are named first.
      if (p.size() < 3) return missing(p.size() < 2 ? "@params" : "@stmt");
      const std::string* declarations = TextOf(p[1]);
      const std::string* statement = TextOf(p[2]);
      if (!statement) return notText("@stmt");
      std::string declarationText = declarations ? *declarations : "";
      // Checked before a handle is given out, so bad declarations leave nothing in prepared_.
      if (!ParseParamDeclarations(declarationText)) {
        CallOutcome out;
        out.result.error = Error(102, "Incorrect syntax near '" + declarationText + "'.");
        return out;
      }
      // Handles only count up, so one that was unprepared is not handed out again on this
      // connection.
      int32_t handle = nextHandle_++;
      prepared_[handle] = {declarationText, *statement};
      // PrepExec also runs the statement, with the values from the fourth parameter on; Prepare
      // only stores the text.
      CallOutcome out = call.procedure == RpcProcedure::PrepExec
                            ? RunPrepared(call, declarationText, *statement, std::span(p).subspan(3))
                            : CallOutcome{};
      out.handle = handle;
      out.handleOrdinal = 0;
      out.handleName = ParameterName(p[0], "@handle");
      return out;
    }
    case RpcProcedure::Execute: {
      if (p.empty()) return missing("@handle");
      // A handle that is NULL or not an integer takes the same path as an unknown one, and the
      // error text then shows it as NULL.
      auto* handle = std::get_if<int64_t>(&p[0].value);
      auto found = handle ? prepared_.find(static_cast<int32_t>(*handle)) : prepared_.end();
      if (found == prepared_.end()) {
        CallOutcome out;
        out.result.error = Error(8179, "Could not find prepared statement with handle " + (handle ? std::to_string(*handle) : std::string("NULL")) + ".");
        return out;
      }
      Prepared prepared = found->second;
      return RunPrepared(call, prepared.declarations, prepared.statement, std::span(p).subspan(1));
    }
    case RpcProcedure::ExecuteSql: {
      if (p.empty()) return missing("@stmt");
      const std::string* statement = TextOf(p[0]);
      if (!statement) return notText("@stmt");
      const std::string* declarations = p.size() > 1 ? TextOf(p[1]) : nullptr;
      // The min keeps subspan within range when only the statement was sent: with one parameter it
      // starts at 1 and yields no values.
      return RunPrepared(call, declarations ? *declarations : "", *statement,
                         std::span(p).subspan(std::min<size_t>(p.size(), 2)));
    }
    case RpcProcedure::Unprepare: {
      if (p.empty()) return missing("@handle");
      // Unknown or non-integer handles are passed over, and the call still succeeds.
      if (auto* handle = std::get_if<int64_t>(&p[0].value)) prepared_.erase(static_cast<int32_t>(*handle));
      return {};
    }
    case RpcProcedure::Other: {
      // Any other procedure is the engine's: an EXEC with the arguments bound as parameters.
      std::string sql = "EXEC " + QuotedName(call.name);
      std::vector<Param> params;
      std::vector<TracedParam> traced;
      for (size_t i = 0; i < p.size(); ++i) {
        // Unnamed arguments get a generated name and stay positional, named ones are assigned by
        // name. An unnamed argument followed by @b gives "EXEC [p] @RpcArgument1, @b = @b".
        std::string name = p[i].name.empty() ? "@RpcArgument" + std::to_string(i + 1) : p[i].name;
        sql += (i ? ", " : " ") + (p[i].name.empty() ? name : name + " = " + name);
        params.push_back({name, p[i].wireType, p[i].value});
        traced.push_back({name, TypeText(p[i].wireType), p[i].value});
      }
      trace_.Record(id_, "rpc", call.name, sql, traced);
      CallOutcome out;
      out.result = Execute(sql, params);
      return out;
    }
  }
  return {};
}

// Matches the values to the declared parameters, then executes. With "@a int, @b int", an unnamed
// first value goes to @a by position, and a value named @B goes to @b because names ignore case.
TdsConnection::CallOutcome TdsConnection::RunPrepared(const RpcCall& call, const std::string& declarationText,
                                                      const std::string& statement, std::span<const RpcParam> values) {
  CallOutcome out;
  auto declarations = ParseParamDeclarations(declarationText);
  if (!declarations) {
    out.result.error = Error(102, "Incorrect syntax near '" + declarationText + "'.");
    return out;
  }
  std::vector<Param> params;
  std::vector<TracedParam> traced;
  std::vector<bool> supplied(declarations->size());
  for (size_t k = 0; k < values.size(); ++k) {
    const RpcParam& value = values[k];
    size_t index = k;
    if (!value.name.empty()) {
      auto named = std::find_if(declarations->begin(), declarations->end(),
                                [&](const ParamDeclaration& d) { return Lower(d.name) == Lower(value.name); });
      // An unknown name yields the index one past the end, so the range check below catches it
      // together with surplus positional values.
      index = static_cast<size_t>(named - declarations->begin());
    }
    if (index >= declarations->size()) {
      // This early exit records the request as well, with the parameters matched so far.
      trace_.Record(id_, "rpc", call.name, statement, traced);
      out.result.error = value.name.empty()
                             ? Error(8144, "Procedure or function has too many arguments specified.")
                             : Error(8145, value.name + " is not a parameter for procedure " + call.name + ".");
      return out;
    }
    const ParamDeclaration& declared = (*declarations)[index];
    supplied[index] = true;
    // The value is bound under its declared name and type, not the type it had on the wire.
    params.push_back({declared.name, declared.type, value.value});
    traced.push_back({declared.name, declared.typeText, value.value});
  }
  trace_.Record(id_, "rpc", call.name, statement, traced);
  // Reports the first declared parameter without a value, in declaration order; defaults are not
  // filled in.
  for (size_t i = 0; i < supplied.size(); ++i) {
    if (!supplied[i]) {
      out.result.error = Error(8178, "The parameterized query '(" + declarationText + ")" + statement + "' expects the parameter '" +
                                         (*declarations)[i].name + "', which was not supplied.");
      return out;
    }
  }
  out.result = Execute(statement, params);
  return out;
}

void TdsConnection::HandleTransactionManager(const std::string& payload) {
  TdsByteReader reader(payload);
  // The header block is skipped whatever the version, unlike for batches and RPCs.
  SkipAllHeaders(reader);
  uint16_t request = reader.U16();
  // Names are B_VARBYTE: a byte count, then UTF-16.
  auto readName = [&] { return Utf16LeToUtf8(reader.Bytes(reader.U8())); };
  trace_.Record(id_, "transaction", "", request == kTmBegin ? "begin" : request == kTmCommit ? "commit" : request == kTmRollback ? "rollback" : "other");
  TransactionSnapshot before = Transaction();
  std::optional<SqlError> error;
  switch (request) {
    case kTmBegin:
      // The level byte comes before the name in the message, so it has to be read first, even when
      // it changes nothing.
      if (auto level = IsolationLevelOf(reader.U8())) session_->SetIsolationLevel(*level);
      error = session_->Begin(readName());
      WriteStateChanges(before);
      break;
    case kTmCommit:
    case kTmRollback: {
      std::string name = readName();
      // The flags byte may be absent, which counts as no flags.
      uint8_t flags = reader.AtEnd() ? 0 : reader.U8();
      error = request == kTmCommit ? session_->Commit() : session_->RollbackTo(name);
      WriteStateChanges(before);
      // After a rollback to a savepoint the transaction is still open: nothing new begins.
      if (!error && (flags & kTmBeginNext) && !session_->InTransaction()) {
        auto level = IsolationLevelOf(reader.U8());
        std::string next = readName();
        if (level) session_->SetIsolationLevel(*level);
        // A fresh snapshot makes the second report cover the new transaction only. If 7 was
        // committed and 8 begun, comparing with the old snapshot would announce the end of 7
        // twice.
        before = Transaction();
        error = session_->Begin(next);
        WriteStateChanges(before);
      }
      break;
    }
    case kTmSave:
      error = session_->Save(readName());
      break;
    default:
      error = Error(8501, "MSDTC on server '" + std::string(kServerName) + "' is unavailable.");
  }
  // Follows any state changes already written; the failed DONE then closes the response.
  if (error) tokens_.Error(*error);
  EndResponse(DoneToken::Done, error ? done_status::kError : done_status::kFinal);
}

// Every attention gets a message of its own in answer, whether it cut a response short or came
// after the response had ended: clients read the acknowledgement as the message after the response.
void TdsConnection::HandleAttention() {
  trace_.Record(id_, "attention", "", "");
  // WriteResults polls for a seen attention before each row, so a stale one would cut the next
  // result set.
  writer_.ClearAttention();
  tokens_.Done(DoneToken::Done, done_status::kAttention, 0);
  writer_.EndMessage();
}

void TdsConnection::CutResponse() {
  FlushPendingDone(true);
  writer_.EndMessage();
}

// Called while a statement waits: true means give up, false means the deadline has passed. It only
// peeks, so the header stays in the socket and Serve later reads the attention as a normal
// message.
bool TdsConnection::WaitForCancel(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    char header[kPacketHeaderSize];
    std::optional<size_t> pending = socket_.Peek(header, sizeof header);
    if (!pending) return true;  // the client has gone: nothing waits for the statement any more
    if (*pending == sizeof header) {
      if (static_cast<TdsMessageType>(static_cast<uint8_t>(header[0])) == TdsMessageType::Attention) return true;
      // Anything else has to wait for this request to end; so the statement runs its course.
      std::this_thread::sleep_until(deadline);
      return false;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // A header that has begun to arrive is whole in a moment.
    socket_.WaitReadable(*pending > 0 ? std::min(deadline, now + std::chrono::milliseconds(10)) : deadline);
  }
}

// Writes the statements in order and leaves the last DONE queued for the caller. Anything written
// directly, such as metadata or an error, first flushes the previous statement's DONE, which would
// otherwise arrive after it.
bool TdsConnection::WriteResults(const BatchResult& result, DoneToken doneToken) {
  for (const StatementResult& statement : result.statements) {
    if (statement.resultSet) {
      const ResultSet& rs = *statement.resultSet;
      FlushPendingDone(true);
      std::vector<ColumnType> wireTypes;
      for (size_t c = 0; c < rs.columns.size(); ++c) wireTypes.push_back(WireTypeOf(rs, c));
      tokens_.ColumnMetadata(rs.columns, wireTypes);
      uint64_t sent = 0;
      for (const auto& row : rs.rows) {
        // Checked before each row, so a long result set stops soon after the cancel; no DONE is
        // queued for the rows already sent.
        if (writer_.AttentionSeen()) return false;
        try {
          tokens_.Row(wireTypes, row);
        } catch (const ValueConversionError& e) {
          // Column metadata and earlier rows are already out, so the error follows them, with a
          // DONE counting the rows sent. Later statements' results are not written, yet the
          // response still ends normally.
          tokens_.Error(e.error());
          QueueDone(doneToken, done_status::kError | done_status::kCount, kCommandSelect, sent);
          return true;
        }
        ++sent;
      }
      QueueDone(doneToken, done_status::kCount, kCommandSelect, sent);
    } else if (statement.error) {
      // An error confined to one statement: the loop carries on with the results of the next.
      FlushPendingDone(true);
      tokens_.Error(*statement.error);
      const SqlError terminated = errors::StatementTerminated();
      tokens_.Info(terminated.number, terminated.message);
      QueueDone(doneToken, done_status::kError, 0, 0);
    } else if (statement.rowCount) {
      QueueDone(doneToken, done_status::kCount, 0, static_cast<uint64_t>(*statement.rowCount));
    } else {
      QueueDone(doneToken, done_status::kFinal, 0, 0);
    }
  }
  // The error that ended the batch comes after the results of the statements before it.
  if (result.error) {
    FlushPendingDone(true);
    tokens_.Error(*result.error);
    QueueDone(doneToken, done_status::kError, 0, 0);
  }
  // After a cancel, the results of statements already in the batch have still been written; only
  // the final DONE is withheld.
  return !result.cancelled;
}

void TdsConnection::WriteStateChanges(const TransactionSnapshot& before) {
  TransactionSnapshot now = Transaction();
  // A different id while both snapshots are open means one transaction ended and another began.
  // Going from 7 to 9 reports the end of 7 first, then the begin of 9.
  if (before.open && (!now.open || now.id != before.id)) {
    bool rolledBack = session_->LastTransactionRolledBack();
    tokens_.EnvChangeTransaction(rolledBack ? kEnvRollbackTransaction : kEnvCommitTransaction, before.id);
  }
  if (now.open && (!before.open || now.id != before.id)) tokens_.EnvChangeTransaction(kEnvBeginTransaction, now.id);
  std::string database = session_->Database();
  if (database != sessionDatabase_) {
    // The old value sent is the name the client was last told, which may differ in case from the
    // session's.
    tokens_.EnvChangeText(kEnvDatabase, database, database_);
    sessionDatabase_ = database;
    database_ = database;
  }
}

// Holds the DONE back because its "more" bit depends on what comes next; one already waiting is
// thereby known not to be last.
void TdsConnection::QueueDone(DoneToken token, uint16_t status, uint16_t command, uint64_t rowCount) {
  FlushPendingDone(true);
  pendingDone_ = PendingDone{token, status, command, rowCount};
}

void TdsConnection::FlushPendingDone(bool more) {
  if (!pendingDone_) return;
  const PendingDone& d = *pendingDone_;
  tokens_.Done(d.token, static_cast<uint16_t>(d.status | (more ? done_status::kMore : 0)), d.command, d.rowCount);
  pendingDone_.reset();
}

// For two updates in a batch, the first DONE goes out with the "more" bit and the second without
// it, and the status argument is not used. When nothing is queued, as for an empty batch or a
// transaction request, a DONE with that status is written instead.
void TdsConnection::EndResponse(DoneToken token, uint16_t status) {
  // The last statement's own DONE ends a batch; an RPC ends with its DONEPROC.
  if (token == DoneToken::Done && pendingDone_) {
    FlushPendingDone(false);
  } else {
    FlushPendingDone(true);
    tokens_.Done(token, status, 0);
  }
  writer_.EndMessage();
}

}  // namespace emu
