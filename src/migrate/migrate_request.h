#pragma once
// The checks "/migrate" makes before it migrates: the posted version (the whole body) against
// the KELVO server package stored with that version, and that package's update date against now.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orvik {

struct MigrateReply {
  int status = 200;
  std::string text;  // without the line break every reply ends with
  // The stored package's update date when it cannot be read: the operators must mend the entry.
  std::optional<std::string> unreadableDate;
};

// What the lookup needs of the stored package.
struct ServerPackage {
  std::string UpdateVer;
  std::string UpdateDate;  // date-time text with offset; empty when absent
};

// The stored KELVO server package with exactly this version; nothing when there is none.
using FindServerPackage = std::function<std::optional<ServerPackage>(const std::string& version)>;

// The refusal to answer with; nothing when the migration may run. `find` is not called for an
// empty version.
std::optional<MigrateReply> MigrateRefusal(const std::string& version, const FindServerPackage& find,
                                           std::chrono::system_clock::time_point now);

}  // namespace orvik
