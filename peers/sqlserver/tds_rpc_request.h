#pragma once
// An RPC message: one or more procedure calls, by well-known id or by name, with parameters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tds_byte_reader.h"
#include "tds_param_decoder.h"

namespace emu {

enum class RpcProcedure : uint16_t {
  Other = 0,
  ExecuteSql = 10,
  Prepare = 11,
  Execute = 12,
  PrepExec = 13,
  Unprepare = 15,
};

struct RpcCall {
  std::string name;  // "sp_prepexec" etc. also for calls made by id
  RpcProcedure procedure = RpcProcedure::Other;
  std::vector<RpcParam> params;
};

// Skips the ALL_HEADERS block that leads batches, RPCs and transaction requests.
void SkipAllHeaders(TdsByteReader& reader);

// Reads every call of the message (after ALL_HEADERS); throws TdsProtocolError.
std::vector<RpcCall> ReadRpcCalls(TdsByteReader& reader);

}  // namespace emu
