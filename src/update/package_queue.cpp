#include "update/package_queue.h"

#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "log/logger.h"
#include "update/down_file.h"
#include "update/save_call_back.h"
#include "util/detached_task.h"

namespace orvik {
namespace {

using PackageKey = std::pair<std::string, std::string>;  // kind, version

struct Waiting {
  Database* db;
  ClientAppVersion entry;
};

struct PackageQueue {
  std::mutex mutex;
  std::deque<Waiting> waiting;
  std::set<PackageKey> queued;  // waiting or running
  bool running = false;
};

// Never destroyed: the queue's task may still run while the process ends.
PackageQueue& Queue() {
  static auto* queue = new PackageQueue;
  return *queue;
}

PackageKey KeyOf(const ClientAppVersion& entry) { return {entry.Kind, entry.UpdateVer}; }

// A package that throws (a name the platform cannot take, say) must not stop the ones after it.
void DownFileCatchingAll(Database& db, const ClientAppVersion& entry) {
  try {
    DownFile(db, entry, SaveCallBack);
  } catch (const std::exception& e) {
    Logger.Error(kStartDownloadFailed, {{"错误", e.what()}, {"文件", entry.UpdateURL}});
  }
}

void RunQueue() {
  PackageQueue& queue = Queue();
  std::unique_lock lock(queue.mutex);
  while (!queue.waiting.empty()) {
    Waiting next = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    lock.unlock();
    DownFileCatchingAll(*next.db, next.entry);
    lock.lock();
    queue.queued.erase(KeyOf(next.entry));
  }
  queue.running = false;
}

}  // namespace

void QueueDownFile(Database& db, const ClientAppVersion& entry) {
  PackageQueue& queue = Queue();
  bool queuedBefore = false;
  bool start = false;
  {
    std::lock_guard lock(queue.mutex);
    queuedBefore = !queue.queued.insert(KeyOf(entry)).second;
    if (!queuedBefore) {
      queue.waiting.push_back({&db, entry});
      start = !std::exchange(queue.running, true);
    }
  }
  if (queuedBefore) {
    Logger.Info("升级包仍在下载中，本次不再重复下载", {{"版本", entry.UpdateVer}, {"文件", entry.UpdateURL}});
  } else if (start) {
    RunDetached(RunQueue);
  }
}

}  // namespace orvik
