#pragma once
// Taking the local HTTP port at start-up, with a stop text that says what to fix: a second
// agent keeps the old "already running" text, a malformed address or a port held by another
// program name the setting and the port.
#include <expected>
#include <string>
#include <string_view>

#include "app/local_http.h"

namespace orvik {

// A second agent on the same machine.
inline constexpr const char* kAlreadyRunning = "程序已经在本机运行，请勿重复运行！";

struct HttpPortFailure {
  bool agentRunning = false;  // an Orvik agent answers on that port
  std::string text;           // the whole stop text
};

std::expected<void, HttpPortFailure> BindHttpPort(LocalHttpServer& server, std::string_view address);

}  // namespace orvik
