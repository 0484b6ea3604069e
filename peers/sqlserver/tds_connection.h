#pragma once
// One client connection, served on its own thread: login, then requests until the client leaves.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator_options.h"
#include "engine.h"
#include "statement_trace.h"
#include "tds_packet_stream.h"
#include "tds_rpc_request.h"
#include "tds_socket.h"
#include "tds_tokens.h"

namespace emu {

class TdsConnection final : private CancelWatch {
 public:
  TdsConnection(int fd, uint32_t id, Engine& engine, const EmulatorOptions& options, StatementTrace& trace);
  // Returns when the client disconnects or breaks the protocol; never throws.
  void Serve();

 private:
  struct TransactionSnapshot {
    bool open;
    uint64_t id;
  };
  struct PendingDone {
    DoneToken token;
    uint16_t status;
    uint16_t command;
    uint64_t rowCount;
  };
  struct Prepared {
    std::string declarations;
    std::string statement;
  };
  // What one RPC call produced, beside its results.
  struct CallOutcome {
    BatchResult result;
    std::optional<int32_t> handle;  // returned as an output parameter
    uint16_t handleOrdinal = 0;
    std::string handleName;
  };

  bool Login();
  void RefuseLogin(const std::vector<SqlError>& errors);
  void HandleBatch(const std::string& payload);
  void HandleRpc(const std::string& payload);
  void HandleTransactionManager(const std::string& payload);
  void HandleAttention();
  void ResetSession();
  bool WaitForCancel(std::chrono::steady_clock::time_point deadline) override;

  CallOutcome RunCall(const RpcCall& call);
  CallOutcome RunPrepared(const RpcCall& call, const std::string& declarations, const std::string& statement,
                          std::span<const RpcParam> values);
  BatchResult Execute(std::string_view sql, const std::vector<Param>& params);

  // Writes each statement's tokens; false when the client cancelled and the response stops there.
  bool WriteResults(const BatchResult& result, DoneToken doneToken);
  void WriteStateChanges(const TransactionSnapshot& before);
  void QueueDone(DoneToken token, uint16_t status, uint16_t command, uint64_t rowCount);
  void FlushPendingDone(bool more);
  void EndResponse(DoneToken token, uint16_t status);
  // Ends a response that a cancel stopped short, without a final DONE: the attention's own
  // acknowledgement follows as the next message.
  void CutResponse();
  void SkipHeaders(TdsByteReader& reader) const;
  TransactionSnapshot Transaction() const;

  uint32_t id_;
  Engine& engine_;
  const EmulatorOptions& options_;
  StatementTrace& trace_;
  TdsSocket socket_;
  TdsPacketReader reader_;
  TdsMessageWriter writer_;
  TdsTokenWriter tokens_;
  uint32_t tdsVersion_ = 0;
  std::unique_ptr<Session> session_;
  std::string database_;         // as last reported to the client
  std::string sessionDatabase_;  // as the session last named it
  std::optional<PendingDone> pendingDone_;
  std::map<int32_t, Prepared> prepared_;
  int32_t nextHandle_ = 1;
};

}  // namespace emu
