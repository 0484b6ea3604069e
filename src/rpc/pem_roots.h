#pragma once
// The trusted roots of the channel: every certificate of one PEM file.
#include <string>

#include "core/result.h"

namespace orvik {

// The file's text, once it is known to hold at least one readable certificate. gRPC would only
// find out at the first connection attempt.
Result<std::string> LoadPemRoots(const std::string& path);

}  // namespace orvik
