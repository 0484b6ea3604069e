/*
 * Copies between local rows and protobuf messages by way of JSON, so that fields pair up by name
 * instead of by one setter call each. Towards a message, the row's non-zero values are laid over a
 * JSON template printed from an empty message, and the result is parsed back. Towards a record,
 * the printed message is laid over a JSON object of zero values, from which the members are read.
 */
#include "sync/record_message_copy.h"

#include <google/protobuf/util/json_util.h>

#include <nlohmann/json.hpp>
#include <string>

#include "store/rfc3339_text.h"
#include "util/copy_data.h"

namespace orvik {

namespace {

using nlohmann::json;
namespace pbjson = google::protobuf::util;

// Zero values are left out of a record's JSON form, as they are of a message's.
void PutText(json& object, const char* key, const std::string& value) {
  if (!value.empty()) object[key] = value;
}
void PutNumber(json& object, const char* key, int32_t value) {
  if (value != 0) object[key] = value;
}

// Fills the message's fields from the record's JSON form. Every field is present in the
// template, so each key of the record finds its field.
template <class Message>
Message MessageFromJson(const json& record) {
  Message message;
  pbjson::JsonPrintOptions print;
  // Without this an empty message prints as {} and the record's keys would have no field to land
  // in.
  print.always_print_primitive_fields = true;
  // Protobuf would otherwise print names in lowerCamelCase without their underscores, a difference
  // that matching without regard to case does not bridge.
  print.preserve_proto_field_names = true;
  std::string templateText;
  (void)pbjson::MessageToJsonString(message, &templateText, print);
  json fields = json::parse(templateText);
  // A counter with AutoIdType 2 and Value 0 brings only AutoIdType; Value keeps the template's 0.
  CopyData(record, fields);
  pbjson::JsonParseOptions parse;
  // A key the message does not define is passed over instead of failing the parse.
  parse.ignore_unknown_fields = true;
  (void)pbjson::JsonStringToMessage(fields.dump(), &message, parse);
  return message;
}

json AutoIdJson(const SQLAutoID& counter) {
  json object = json::object();
  PutText(object, "Id", counter.Id);
  PutNumber(object, "AutoIdType", counter.AutoIdType);
  PutNumber(object, "Value", counter.Value);
  PutText(object, "Format", counter.Format);
  PutText(object, "Remark", counter.Remark);
  PutText(object, "ShopId", counter.ShopId);
  return object;
}

}  // namespace

updatelog::UpdateLogMsg UpdateLogMessage(const SQLUpdateLog& row) {
  json object = json::object();
  PutText(object, "ShopID", row.ShopID);
  PutText(object, "DbTableName", row.DbTableName);
  PutText(object, "KeyID", row.KeyID);
  PutText(object, "Operation", row.Operation);
  // Set without a zero test, unlike the other fields; the lower-case key relies on the match
  // ignoring case.
  object["datetime"] = Rfc3339Text(row.DateTime);
  PutText(object, "UserName", row.UserName);
  PutText(object, "TransmitGroup", row.TransmitGroup);
  PutText(object, "Remark", row.Remark);
  PutText(object, "ReceiveID", row.ReceiveID);
  PutText(object, "CheckOutID", row.CheckOutID);
  PutText(object, "HandBrandID", row.HandBrandID);
  PutText(object, "ConsumeID", row.ConsumeID);
  PutText(object, "ConsumeWorkerID", row.ConsumeWorkerID);
  PutText(object, "RoomID", row.RoomID);
  PutText(object, "WorkerID", row.WorkerID);
  PutNumber(object, "IsUpload", row.IsUpload);
  PutText(object, "PlatformType", row.PlatformType);
  PutText(object, "OldRoomID", row.OldRoomID);
  PutText(object, "OldReceiveID", row.OldReceiveID);
  return MessageFromJson<updatelog::UpdateLogMsg>(object);
}

autoidproto::AutoIdMsg AutoIdMessage(const SQLAutoID& counter) {
  return MessageFromJson<autoidproto::AutoIdMsg>(AutoIdJson(counter));
}

SQLAutoID AutoIdRecord(const autoidproto::AutoIdMsg& message) {
  std::string text;
  pbjson::JsonPrintOptions print;
  print.preserve_proto_field_names = true;
  (void)pbjson::MessageToJsonString(message, &text, print);
  // Every member present with its zero value, so that each key of the message finds it.
  json fields = {{"Id", ""}, {"AutoIdType", 0}, {"Value", 0}, {"Format", ""}, {"Remark", ""}, {"ShopId", ""}};
  // The print options above leave zero fields out, so a message with Value 0 has no such key and
  // the 0 in the seed object stays.
  CopyData(json::parse(text), fields);
  SQLAutoID counter{};
  // A key missing from the seed object would read as null here, and get would throw; a new member
  // needs its seed as well.
  counter.Id = fields["Id"].get<std::string>();
  counter.AutoIdType = fields["AutoIdType"].get<int32_t>();
  counter.Value = fields["Value"].get<int32_t>();
  counter.Format = fields["Format"].get<std::string>();
  counter.Remark = fields["Remark"].get<std::string>();
  counter.ShopId = fields["ShopId"].get<std::string>();
  return counter;
}

}  // namespace orvik
