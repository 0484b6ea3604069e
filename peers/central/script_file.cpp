/*
 * Turns a JSON script into replies held by a CentralScript. The loader checks each method name,
 * converts each entry to a ScriptedReply, and either queues it or sets it as the standing reply.
 * Fields that hold protobuf messages go through protobuf's own JSON parser, the rest through
 * nlohmann conversions. Those conversions throw on a wrong type, and the loader turns the
 * exception into a failed Result that names the file and method.
 */
#include "script_file.h"

#include <google/protobuf/util/json_util.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>

#include "central_methods.h"

namespace orvik::central {

namespace {

using nlohmann::json;

// The names are full method paths, compared exactly. A method added to the server must be added
// here too, or scripts that name it are refused.
bool IsKnownMethod(std::string_view name) {
  static constexpr std::array known = {
      method::GetNeedSyncTables, method::SyncToClient,   method::SyncToServer,
      method::SyncAllToServer,   method::SyncCheckOutToServer, method::SyncReceiveToServer,
      method::InitWorkerPara,    method::UpdateSystemTableToServer, method::GetExecSQLByError,
      method::AutoIdSync,        method::Hello,          method::UpdateLogSync};
  return std::ranges::find(known, name) != known.end();
}

// Converts a JSON list to protobuf messages, all or nothing: the first bad item fails the whole
// list. Each item is written back to text because protobuf parses JSON from a string; with its
// default options a field the schema lacks is an error.
template <class Message>
Result<std::vector<Message>> MessagesFrom(const json& list, std::string_view field) {
  if (!list.is_array()) return Fail(std::string(field) + " must be a list");
  std::vector<Message> messages;
  for (const json& item : list) {
    Message message;
    auto status = google::protobuf::util::JsonStringToMessage(item.dump(), &message);
    if (!status.ok()) return Fail(std::string(field) + ": " + std::string(status.message()));
    messages.push_back(std::move(message));
  }
  return messages;
}

// Fields left out keep the defaults of ScriptedReply. Must be called where json::exception is
// caught, since get and at throw on a wrong type or a missing key.
Result<ScriptedReply> ReplyFrom(const json& entry) {
  if (!entry.is_object()) return Fail("a reply must be an object");
  ScriptedReply reply;
  for (const auto& [key, value] : entry.items()) {
    if (key == "code") {
      reply.code = value.get<int64_t>();
    } else if (key == "message") {
      reply.message = value.get<std::string>();
    } else if (key == "deleteIDs") {
      reply.deleteIDs = value.get<std::string>();
    } else if (key == "tables") {
      reply.tables = value.get<std::vector<std::string>>();
    } else if (key == "execSql") {
      reply.execSql = value.get<std::vector<std::string>>();
    } else if (key == "counters") {
      auto counters = MessagesFrom<autoidproto::AutoIdMsg>(value, key);
      if (!counters) return Fail(counters.error());
      reply.counters = std::move(*counters);
    } else if (key == "rows") {
      auto rows = MessagesFrom<syn::base::table::BaseSqlMsg>(value, key);
      if (!rows) return Fail(rows.error());
      reply.rows = std::move(*rows);
    } else if (key == "delayMs") {
      reply.delay = std::chrono::milliseconds(value.get<int64_t>());
    } else if (key == "hang") {
      reply.hang = value.get<bool>();
    } else if (key == "hangAfterRows") {
      reply.hangAfterRows = value.get<bool>();
    } else if (key == "storeFirst") {
      reply.storeFirst = value.get<bool>();
    } else if (key == "answerAfter") {
      reply.answerAfter = value.get<size_t>();
    } else if (key == "fail") {
      // The status code is required, as at throws without it; the message may be left out and is
      // then empty.
      reply.failure = grpc::Status(static_cast<grpc::StatusCode>(value.at("code").get<int>()),
                                   value.value("message", std::string()));
    } else {
      // Refusing unknown keys makes a misspelt field such as "delayMS" an error instead of a reply
      // without its delay.
      return Fail("unknown reply field " + key);
    }
  }
  return reply;
}

}  // namespace

Result<void> LoadScriptFile(const std::string& path, CentralScript& script) {
  std::ifstream file(path);
  if (!file) return Fail("cannot open the script " + path);
  // The false argument turns off parse exceptions; broken JSON gives a discarded value, tested on
  // the next line.
  json document = json::parse(file, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return Fail(path + ": not a JSON object");

  // Entries take effect one by one, so when a later one fails, those before it are already in the
  // script.
  for (const auto& [name, entry] : document.items()) {
    if (!IsKnownMethod(name)) return Fail(path + ": unknown method " + name);
    auto place = [&](const json& one, bool queued) -> Result<void> {
      // Declared outside the try so that a conversion error can be stored in it and reported by
      // the same line as an ordinary failure.
      Result<ScriptedReply> reply;
      try {
        reply = ReplyFrom(one);
      } catch (const json::exception& e) {
        reply = Fail(e.what());
      }
      if (!reply) return Fail(path + ": " + name + ": " + reply.error().message);
      queued ? script.Enqueue(name, std::move(*reply)) : script.Set(name, std::move(*reply));
      return {};
    };
    if (entry.is_array()) {
      // List items are queued in file order, which is the order they answer in; an empty list
      // queues nothing.
      for (const json& one : entry) {
        if (auto placed = place(one, true); !placed) return placed;
      }
    } else if (auto placed = place(entry, false); !placed) {
      return placed;
    }
  }
  return {};
}

}  // namespace orvik::central
