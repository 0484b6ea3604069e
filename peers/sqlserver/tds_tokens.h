#pragma once
// The server's token stream: login acknowledgement, environment changes, messages, results, DONE.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine.h"
#include "tds_packet_stream.h"

namespace emu {

namespace done_status {
inline constexpr uint16_t kFinal = 0x00;
inline constexpr uint16_t kMore = 0x01;
inline constexpr uint16_t kError = 0x02;
inline constexpr uint16_t kInTransaction = 0x04;
inline constexpr uint16_t kCount = 0x10;
inline constexpr uint16_t kAttention = 0x20;
}  // namespace done_status

enum class DoneToken : uint8_t { Done = 0xFD, DoneProc = 0xFE, DoneInProc = 0xFF };

// What the server calls itself in LOGINACK and in the ServerName of messages.
inline constexpr std::string_view kServerName = "ORVIK-EMU";
inline constexpr std::string_view kProgramName = "Microsoft SQL Server";

class TdsTokenWriter {
 public:
  explicit TdsTokenWriter(TdsMessageWriter& out) : out_(out) {}
  // The version agreed at login: it decides the width of DONE row counts.
  void SetTdsVersion(uint32_t version) { tdsVersion_ = version; }

  void LoginAck();
  void EnvChangeText(uint8_t type, std::string_view newValue, std::string_view oldValue);
  void EnvChangeCollation();
  // Begin (8), commit (9) or rollback (10) of a transaction with this descriptor.
  void EnvChangeTransaction(uint8_t type, uint64_t descriptor);
  void Error(const SqlError& error, std::string_view procedure = {});
  void Info(int number, std::string_view message);
  void Done(DoneToken token, uint16_t status, uint16_t command, uint64_t rowCount = 0);
  // COLMETADATA for these wire types, ROW per row; a value that does not convert throws
  // ValueConversionError with the rows before it already written.
  void ColumnMetadata(const std::vector<Column>& columns, const std::vector<ColumnType>& wireTypes);
  void Row(const std::vector<ColumnType>& wireTypes, const std::vector<Value>& row);
  void ReturnStatus(int32_t status);
  void ReturnValueInt(uint16_t ordinal, std::string_view name, int32_t value);

 private:
  void Message(uint8_t token, const SqlError& error, std::string_view procedure);

  TdsMessageWriter& out_;
  uint32_t tdsVersion_ = 0x74000004;
};

}  // namespace emu
