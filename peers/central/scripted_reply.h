#pragma once
// What the server answers to one call in test mode. Each method uses the fields its response
// has; the others are ignored.
#include <grpcpp/support/status.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auto_id/auto_id.pb.h"
#include "syn_base_table/syn_base_table.pb.h"

namespace orvik::central {

struct ScriptedReply {
  int64_t code = 0;
  std::string message;                                 // ReplyResponse, ReceiveResponse, LogReply
  std::string deleteIDs;                               // ReceiveResponse
  std::vector<std::string> tables;                     // NeedUpdateTablesMsg
  std::vector<std::string> execSql;                    // ExecSQLResponse
  std::vector<autoidproto::AutoIdMsg> counters;        // AutoIdMsgList
  std::vector<syn::base::table::BaseSqlMsg> rows;      // the SyncToClient stream

  std::chrono::milliseconds delay{0};  // before answering (before the first row of a stream)
  bool hang = false;                   // never answer; the call ends only when the client gives up
  // A SyncToClient stream sends its rows, then holds the stream open like `hang`: a server that
  // stops in the middle of a stream, e.g. to be killed there.
  bool hangAfterRows = false;
  // A client stream: the reply goes as soon as this many messages came, and the call ends
  // without reading the rest, as a server would that answers early and closes the stream.
  std::optional<size_t> answerAfter;
  // Ends the call with this status instead of a reply. A SyncToClient stream sends its rows
  // first, so rows plus a failure is a stream dropped part-way.
  std::optional<grpc::Status> failure;
  // The reference server handles the call first (it commits), then this reply answers instead
  // of it: with `hang` or `failure`, a server whose answer is lost after its commit.
  bool storeFirst = false;
};

}  // namespace orvik::central
