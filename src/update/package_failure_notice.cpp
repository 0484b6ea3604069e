#include "update/package_failure_notice.h"

#include <map>
#include <mutex>
#include <utility>

#include "net/send_alert.h"

namespace orvik {
namespace {

struct LastFailure {
  std::string version;
  std::string text;
};

struct FailureNotices {
  std::mutex mutex;
  std::map<std::string, LastFailure> byKind;  // one current entry per kind
};

// Never destroyed: the package queue may still report while the process ends.
FailureNotices& Notices() {
  static auto* notices = new FailureNotices;
  return *notices;
}

}  // namespace

void SendPackageFailureNotice(const ClientAppVersion& entry, std::string text) {
  FailureNotices& notices = Notices();
  {
    std::lock_guard lock(notices.mutex);
    LastFailure& last = notices.byKind[entry.Kind];
    if (last.version == entry.UpdateVer && last.text == text) return;
    last = {entry.UpdateVer, text};
  }
  SendNotice(std::move(text));
}

void ForgetPackageFailure(const ClientAppVersion& entry) {
  std::lock_guard lock(Notices().mutex);
  Notices().byKind.erase(entry.Kind);
}

}  // namespace orvik
