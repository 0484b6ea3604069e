#pragma once
// RPC parameters: TYPE_INFO and value on the wire into the engine's Value forms.
#include <cstdint>
#include <string>

#include "engine.h"
#include "tds_byte_reader.h"

namespace emu {

struct RpcParam {
  std::string name;      // as sent, with its '@', or empty when the client sends none
  uint8_t status = 0;    // 0x01: output parameter
  ColumnType wireType;   // the type the value travelled as
  Value value;
};

// Reads one parameter; throws TdsProtocolError on a malformed or unsupported one.
RpcParam ReadRpcParam(TdsByteReader& reader);

}  // namespace emu
