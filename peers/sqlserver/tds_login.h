#pragma once
// PRELOGIN and LOGIN7: what the client asks for, and the PRELOGIN answer.
#include <cstdint>
#include <string>
#include <string_view>

namespace emu {

// Our PRELOGIN answer: version 16.0.1000, encryption not supported (no TLS here).
std::string PreLoginResponse();
// Checks the client's PRELOGIN option table; throws TdsProtocolError when it is malformed.
void ValidatePreLogin(std::string_view payload);

struct Login7 {
  uint32_t tdsVersion = 0;
  uint32_t packetSize = 0;
  std::string hostName, userName, password, appName, serverName, language, database;
};

// Throws TdsProtocolError when a field points outside the message.
Login7 ParseLogin7(std::string_view payload);

}  // namespace emu
