/*
 * Copies scripted replies into the response types, records incoming calls and holds replies back.
 * Receive comes first, and the call it returns is what Answer uses to look up a scripted reply.
 * Answer runs HoldBack before FillReply, so a call cancelled during the wait gets no content.
 */
#include "call_dispatcher.h"

#include <chrono>
#include <thread>

namespace orvik::central {

void FillReply(const ScriptedReply& reply, synpb::ReplyResponse* response) {
  response->set_code(reply.code);
  response->set_message(reply.message);
}

void FillReply(const ScriptedReply& reply, synpb::ReceiveResponse* response) {
  response->set_code(reply.code);
  response->set_message(reply.message);
  response->set_deleteids(reply.deleteIDs);
}

void FillReply(const ScriptedReply& reply, synpb::NeedUpdateTablesMsg* response) {
  for (const auto& table : reply.tables) response->add_tables(table);
}

void FillReply(const ScriptedReply& reply, synpb::ExecSQLResponse* response) {
  for (const auto& statement : reply.execSql) response->add_execsql(statement);
}

void FillReply(const ScriptedReply& reply, autoidproto::AutoIdMsgList* response) {
  for (const auto& counter : reply.counters) *response->add_items() = counter;
}

void FillReply(const ScriptedReply& reply, updatelog::LogReply* response) { response->set_message(reply.message); }

ReceivedCall CallDispatcher::Receive(const grpc::ServerContext& context, std::string_view method,
                                     std::vector<nlohmann::json> messages) {
  ReceivedCall call{.method = std::string(method), .metadata = {}, .messages = std::move(messages)};
  // A metadata key sent twice keeps the value met last. gRPC's string references need not end in a
  // zero byte, so the strings are built from pointer and length.
  for (const auto& [key, value] : context.client_metadata()) {
    call.metadata.insert_or_assign(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
  }
  recorder_.Record(call);
  return call;
}

grpc::Status CallDispatcher::HoldBack(const grpc::ServerContext& context, const ScriptedReply& reply) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + reply.delay;
  while (reply.hang || Clock::now() < until) {
    // Tested about every 5 ms, so a hanging reply ends soon after the client gives up or the
    // server stops. With no delay and no hang the loop is never entered.
    if (context.IsCancelled() || stopping_) {
      return grpc::Status(grpc::StatusCode::CANCELLED, "the call ended while its reply was held back");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return grpc::Status::OK;
}

}  // namespace orvik::central
