#pragma once
// What every method does with a call: record it, then answer from the script or, when the
// method is not scripted, from the reference server.
#include <grpcpp/server_context.h>
#include <grpcpp/support/sync_stream.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

#include "central_script.h"
#include "reference_server.h"
#include "request_recorder.h"

namespace orvik::central {

// Each response type takes the fields of a scripted reply that it has.
void FillReply(const ScriptedReply& reply, synpb::ReplyResponse* response);
void FillReply(const ScriptedReply& reply, synpb::ReceiveResponse* response);
void FillReply(const ScriptedReply& reply, synpb::NeedUpdateTablesMsg* response);
void FillReply(const ScriptedReply& reply, synpb::ExecSQLResponse* response);
void FillReply(const ScriptedReply& reply, autoidproto::AutoIdMsgList* response);
void FillReply(const ScriptedReply& reply, updatelog::LogReply* response);

class CallDispatcher {
 public:
  CallDispatcher(RequestRecorder& recorder, CentralScript& script, ReferenceServer& reference,
                 const std::atomic<bool>& stopping)
      : recorder_(recorder), script_(script), reference_(reference), stopping_(stopping) {}

  ReferenceServer& Reference() { return reference_; }

  // The messages of a client stream: all of them, or as many as the scripted early answer
  // waits for.
  template <class Message>
  std::vector<Message> ReadStream(std::string_view method, grpc::ServerReaderInterface<Message>* reader) {
    const std::optional<size_t> limit = script_.ReadLimit(method);
    std::vector<Message> messages;
    Message message;
    while ((!limit || messages.size() < *limit) && reader->Read(&message)) messages.push_back(message);
    return messages;
  }

  // Records the call with its metadata and its request messages.
  ReceivedCall Receive(const grpc::ServerContext& context, std::string_view method,
                       std::vector<nlohmann::json> messages);

  template <class Response, class Fallback>
  grpc::Status Answer(grpc::ServerContext* context, const ReceivedCall& call, Response* response,
                      Fallback fallback) {
    auto reply = script_.ReplyFor(call);
    if (!reply) return fallback();
    if (reply->storeFirst) (void)fallback();  // what the client hears is the script's
    if (auto held = HoldBack(*context, *reply); !held.ok()) return held;
    if (reply->failure) return *reply->failure;
    FillReply(*reply, response);
    return grpc::Status::OK;
  }

  template <class Fallback>
  grpc::Status AnswerRows(grpc::ServerContext* context, const ReceivedCall& call,
                          grpc::ServerWriterInterface<synpb::BaseSqlMsg>* writer, Fallback fallback) {
    auto reply = script_.ReplyFor(call);
    if (!reply) return fallback();
    if (auto held = HoldBack(*context, *reply); !held.ok()) return held;
    for (const auto& row : reply->rows) {
      if (!writer->Write(row)) return grpc::Status(grpc::StatusCode::CANCELLED, "the client left the stream");
    }
    if (reply->hangAfterRows) {
      ScriptedReply holdOn;
      holdOn.hang = true;
      if (auto held = HoldBack(*context, holdOn); !held.ok()) return held;
    }
    return reply->failure.value_or(grpc::Status::OK);
  }

 private:
  // Waits out the reply's delay, or forever for a hanging reply, until the client gives up.
  grpc::Status HoldBack(const grpc::ServerContext& context, const ScriptedReply& reply) const;

  RequestRecorder& recorder_;
  CentralScript& script_;
  ReferenceServer& reference_;
  const std::atomic<bool>& stopping_;
};

}  // namespace orvik::central
