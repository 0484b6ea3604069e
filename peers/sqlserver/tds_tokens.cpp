/*
 * Serialises the server's response tokens into a TdsMessageWriter. Tokens with a length field
 * announce it before their body, so the size sums here must match the writes that follow them. A
 * result set is ColumnMetadata, then Row calls with the same wire types, then Done. The TDS
 * version set on the writer is echoed by LoginAck and decides the layout of Done, so it has to be
 * set before either is sent.
 */
#include "tds_tokens.h"

#include "tds_text_codec.h"
#include "tds_type_codes.h"
#include "tds_value_encoder.h"

namespace emu {

namespace {

constexpr uint8_t kLoginAckToken = 0xAD;
constexpr uint8_t kEnvChangeToken = 0xE3;
constexpr uint8_t kErrorToken = 0xAA;
constexpr uint8_t kInfoToken = 0xAB;
constexpr uint8_t kColMetadataToken = 0x81;
constexpr uint8_t kRowToken = 0xD1;
constexpr uint8_t kReturnStatusToken = 0x79;
constexpr uint8_t kReturnValueToken = 0xAC;
constexpr uint8_t kEnvCollation = 7;

constexpr uint16_t kNullableFlag = 0x0001;
constexpr uint16_t kUpdateableUnknownFlag = 0x0008;

// Version reported in LOGINACK: 16.0.1000 (SQL Server 2022).
constexpr uint8_t kProgramVersion[4] = {16, 0, 0x03, 0xE8};

constexpr size_t kLargestTokenLength = 0xFFFF;

size_t BVarCharSize(std::string_view utf8) { return TdsMessageWriter::BVarCharSize(utf8); }

}  // namespace

void TdsTokenWriter::LoginAck() {
  out_.U8(kLoginAckToken);
  // The length counts what follows it: interface byte, 4 version bytes, program name and 4 program
  // version bytes.
  out_.U16(static_cast<uint16_t>(1 + 4 + BVarCharSize(kProgramName) + 4));
  out_.U8(1);  // SQL interface
  // The version travels big-endian here, unlike everything else.
  out_.U8(static_cast<uint8_t>(tdsVersion_ >> 24));
  out_.U8(static_cast<uint8_t>(tdsVersion_ >> 16));
  out_.U8(static_cast<uint8_t>(tdsVersion_ >> 8));
  out_.U8(static_cast<uint8_t>(tdsVersion_));
  out_.BVarChar(kProgramName);
  for (uint8_t b : kProgramVersion) out_.U8(b);
}

void TdsTokenWriter::EnvChangeText(uint8_t type, std::string_view newValue, std::string_view oldValue) {
  out_.U8(kEnvChangeToken);
  out_.U16(static_cast<uint16_t>(1 + BVarCharSize(newValue) + BVarCharSize(oldValue)));
  out_.U8(type);
  out_.BVarChar(newValue);
  out_.BVarChar(oldValue);
}

void TdsTokenWriter::EnvChangeCollation() {
  out_.U8(kEnvChangeToken);
  // Type, length byte, 5 collation bytes and an empty old value: 8 bytes.
  out_.U16(1 + 1 + kServerCollation.size() + 1);
  out_.U8(kEnvCollation);
  out_.U8(static_cast<uint8_t>(kServerCollation.size()));
  for (uint8_t b : kServerCollation) out_.U8(b);
  out_.U8(0);
}

void TdsTokenWriter::EnvChangeTransaction(uint8_t type, uint64_t descriptor) {
  out_.U8(kEnvChangeToken);
  // Type, one 8-byte descriptor with its length byte, and one empty value's length byte: 11 bytes
  // whichever side holds the descriptor.
  out_.U16(1 + 1 + 8 + 1);
  out_.U8(type);
  bool begin = type == 8;
  // A begin carries the new descriptor; commit and rollback carry the old one.
  out_.U8(begin ? 8 : 0);
  if (begin) out_.U64(descriptor);
  out_.U8(begin ? 0 : 8);
  if (!begin) out_.U64(descriptor);
}

// Shared body of the ERROR and INFO tokens, which differ here only in the token byte.
void TdsTokenWriter::Message(uint8_t token, const SqlError& error, std::string_view procedure) {
  // The whole token has a 2-byte length, so a long message (one quoting a statement) is cut.
  size_t fixed = 4 + 1 + 1 + BVarCharSize(kServerName) + BVarCharSize(procedure) + 4;
  // The 2 is the text's own length field, and each UTF-16 unit takes 2 bytes. With 30 fixed bytes,
  // (65535 - 30 - 2) / 2 leaves 32,751 units.
  size_t textUnits = (kLargestTokenLength - fixed - 2) / 2;
  // The same unit limit goes to the size helper and to the write below; if they differed, the
  // announced length would be wrong and the client would lose its place in the stream.
  size_t length = fixed + TdsMessageWriter::UsVarCharSize(error.message, textUnits);
  out_.U8(token);
  out_.U16(static_cast<uint16_t>(length));
  out_.U32(static_cast<uint32_t>(error.number));
  out_.U8(static_cast<uint8_t>(error.state));
  out_.U8(static_cast<uint8_t>(error.severity));
  out_.UsVarChar(error.message, textUnits);
  out_.BVarChar(kServerName);
  out_.BVarChar(procedure);
  out_.U32(static_cast<uint32_t>(error.line));
}

void TdsTokenWriter::Error(const SqlError& error, std::string_view procedure) { Message(kErrorToken, error, procedure); }

void TdsTokenWriter::Info(int number, std::string_view message) {
  // Severity 0 marks the message as informational.
  Message(kInfoToken, SqlError{.number = number, .state = 1, .severity = 0, .message = std::string(message)}, {});
}

// DONE has no length field, so a client that expects the other row count width would misread
// everything after it.
void TdsTokenWriter::Done(DoneToken token, uint16_t status, uint16_t command, uint64_t rowCount) {
  out_.U8(static_cast<uint8_t>(token));
  out_.U16(status);
  out_.U16(command);
  // Row counts grew to 8 bytes with TDS 7.2.
  if (tdsVersion_ >= 0x72000000) out_.U64(rowCount);
  else out_.U32(static_cast<uint32_t>(rowCount));
}

// wireTypes needs an entry for each column, in the same order. The rows that follow must be
// encoded with these same types, because clients decode them from this description alone.
void TdsTokenWriter::ColumnMetadata(const std::vector<Column>& columns, const std::vector<ColumnType>& wireTypes) {
  out_.U8(kColMetadataToken);
  out_.U16(static_cast<uint16_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    out_.U32(0);  // user type
    out_.U16(static_cast<uint16_t>((wireTypes[i].nullable ? kNullableFlag : 0) | kUpdateableUnknownFlag));
    WriteTypeInfo(out_, wireTypes[i]);
    out_.BVarChar(columns[i].name);
  }
}

void TdsTokenWriter::Row(const std::vector<ColumnType>& wireTypes, const std::vector<Value>& row) {
  // Encoded whole first, so that a value that fails to convert leaves no half row behind.
  thread_local std::string encoded;
  // assign drops the previous row, or one abandoned by an exception, while the thread's buffer can
  // keep its capacity.
  encoded.assign(1, static_cast<char>(kRowToken));
  for (size_t i = 0; i < wireTypes.size(); ++i) {
    // A row shorter than the column list is filled up with NULLs.
    AppendValue(encoded, wireTypes[i], i < row.size() ? row[i] : Value{});
  }
  out_.Bytes(encoded);
}

void TdsTokenWriter::ReturnStatus(int32_t status) {
  out_.U8(kReturnStatusToken);
  out_.U32(static_cast<uint32_t>(status));
}

// Sends one output parameter as a nullable four-byte integer.
void TdsTokenWriter::ReturnValueInt(uint16_t ordinal, std::string_view name, int32_t value) {
  out_.U8(kReturnValueToken);
  out_.U16(ordinal);
  out_.BVarChar(name);
  out_.U8(0x01);  // output parameter
  out_.U32(0);    // user type
  out_.U16(kNullableFlag);
  out_.U8(tds_type::kIntN);
  // The first 4 belongs to the type description as its maximum length; the second is the length of
  // this value, where 0 would mean NULL.
  out_.U8(4);
  out_.U8(4);
  out_.U32(static_cast<uint32_t>(value));
}

}  // namespace emu
