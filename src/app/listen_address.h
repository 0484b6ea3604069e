#pragma once
// The listen address of the local HTTP interface as config.json gives it: ":1357" or
// "host:port" (an IPv6 host in brackets).
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

struct ListenAddress {
  std::string host;  // "0.0.0.0" when the address names none: all interfaces
  int port = 0;
};

Result<ListenAddress> ParseListenAddress(std::string_view address);

}  // namespace orvik
