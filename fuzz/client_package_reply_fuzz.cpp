// The reply of "/api/v1/client-app-version": the REST envelope, the package entries in its data,
// and the folder each package would be stored in, named by the server's version and kind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "fuzz_check.h"
#include "net/rest_call.h"
#include "update/check_file.h"
#include "update/package_folder.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto reply = orvik::ParseRestReply(body);
  if (!reply || !reply->Ok()) return 0;
  auto entries = orvik::ParseClientAppVersions(reply->data);
  if (!entries) return 0;
  for (const orvik::ClientAppVersion& entry : *entries) {
    auto folder = orvik::PackageFolder(entry.UpdateVer, entry.Kind);
    if (!folder) continue;
    const std::filesystem::path stored = std::filesystem::path("." + *folder).lexically_normal();
    Require(folder->starts_with("/file/") && *stored.begin() == "file", "a package folder lies in ./file/");
    for (const auto& part : stored) Require(part != "..", "a package folder never climbs out");
    Require(folder->find('\\') == std::string::npos && folder->find(':') == std::string::npos,
            "no Windows separator or drive in a package folder");
  }
  return 0;
}
