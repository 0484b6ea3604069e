#include "update/package_claim.h"

#include <mutex>
#include <set>

namespace orvik {
namespace {

// Never destroyed: detached downloads may still drop their claims while the process ends.
std::mutex& ClaimsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<std::string>& Claimed() {
  static auto* claimed = new std::set<std::string>;
  return *claimed;
}

}  // namespace

PackageClaim::~PackageClaim() {
  std::lock_guard lock(ClaimsMutex());
  Claimed().erase(folder_);
}

std::shared_ptr<PackageClaim> PackageClaim::Take(const std::string& folder) {
  std::lock_guard lock(ClaimsMutex());
  if (!Claimed().insert(folder).second) return nullptr;
  return std::shared_ptr<PackageClaim>(new PackageClaim(folder));
}

}  // namespace orvik
