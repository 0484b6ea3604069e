#pragma once
// Where a client package lives: "/file/" + version + "/" + kind below the working directory.
// Kind and version come from the server, so each must be a plain folder name.
#include <string>

#include "core/result.h"

namespace orvik {

inline constexpr const char* kPackageRoot = "/file/";

// "/file/3.2.0/KELVO服务器", or "/file/KELVO服务器" for an empty version. An empty kind, or a
// value holding a separator, "." or "..", a drive colon or a control character is refused,
// since it could lead out of ./file/ or onto another package's folder.
Result<std::string> PackageFolder(const std::string& version, const std::string& kind);

}  // namespace orvik
