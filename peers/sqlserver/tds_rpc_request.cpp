/*
 * Reads the calls of an RPC message, each being a procedure, option flags and parameters up to a
 * separator or the end. Procedures sent by number and by name both pass through IdOfName, so
 * callers get one RpcProcedure either way. SkipAllHeaders steps over the headers block and has to
 * run before ReadRpcCalls when the message has one.
 */
#include "tds_rpc_request.h"

#include <algorithm>
#include <cctype>

#include "tds_text_codec.h"

namespace emu {

namespace {

constexpr uint16_t kProcIdMarker = 0xFFFF;
// Separators between calls; 0xFE asks for no execution. (TDS 7.1's 0x80 is not accepted: it
// would be taken for the length of a 128-character parameter name.)
constexpr uint8_t kBatchFlag = 0xFF;
constexpr uint8_t kNoExecFlag = 0xFE;

struct KnownProcedure {
  RpcProcedure id;
  const char* name;
};

constexpr KnownProcedure kKnown[] = {
    {RpcProcedure::ExecuteSql, "sp_executesql"}, {RpcProcedure::Prepare, "sp_prepare"},
    {RpcProcedure::Execute, "sp_execute"},       {RpcProcedure::PrepExec, "sp_prepexec"},
    {RpcProcedure::Unprepare, "sp_unprepare"},
};

// An unlisted number gets a readable name that IdOfName does not find, so such a call ends up as
// Other.
std::string NameOfId(uint16_t id) {
  for (const auto& k : kKnown) {
    if (static_cast<uint16_t>(k.id) == id) return k.name;
  }
  return "procedure id " + std::to_string(id);
}

// Ignores case and a leading qualifier: "SYS.sp_Execute" is found as "sp_execute".
RpcProcedure IdOfName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view prefix : {"sys.", "dbo.", "master.dbo.", "master..", "master.sys."}) {
    if (name.starts_with(prefix)) name.erase(0, prefix.size());
  }
  for (const auto& k : kKnown) {
    if (name == k.name) return k.id;
  }
  return RpcProcedure::Other;
}

bool IsSeparator(uint8_t b) { return b == kBatchFlag || b == kNoExecFlag; }

}  // namespace

void SkipAllHeaders(TdsByteReader& reader) {
  size_t start = reader.Position();
  uint32_t total = reader.U32();
  if (total < 4) throw TdsProtocolError("bad ALL_HEADERS length");
  // The total includes its own four bytes, so the skip must start from before them.
  reader.Seek(start);
  reader.Skip(total);
}

std::vector<RpcCall> ReadRpcCalls(TdsByteReader& reader) {
  std::vector<RpcCall> calls;
  while (!reader.AtEnd()) {
    RpcCall call;
    uint16_t nameLength = reader.U16();
    if (nameLength == kProcIdMarker) {
      uint16_t id = reader.U16();
      call.name = NameOfId(id);
      call.procedure = IdOfName(call.name);
    } else {
      call.name = Utf16LeToUtf8(reader.Utf16(nameLength));
      call.procedure = IdOfName(call.name);
    }
    reader.U16();  // option flags (recompile, no metadata): nothing to do for us
    while (!reader.AtEnd()) {
      // A parameter starts with its name length, so one byte tells it from a separator. If it is
      // no separator, the reader goes back for ReadRpcParam to read that byte again. A separator
      // at the very end adds no empty call, since the outer loop then stops.
      size_t at = reader.Position();
      if (IsSeparator(reader.U8())) break;
      reader.Seek(at);
      call.params.push_back(ReadRpcParam(reader));
    }
    calls.push_back(std::move(call));
  }
  if (calls.empty()) throw TdsProtocolError("RPC message without a call");
  return calls;
}

}  // namespace emu
