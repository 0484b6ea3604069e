#pragma once
// Bounds how long one call into the database driver waits for the server. At a statement's
// time-out the driver sends a cancel, and then waits as long again for the server to
// acknowledge it: a server that stopped answering would hold the statement for twice its
// time-out. A watchdog thread shuts the connection's socket down a little after the time-out
// instead, and the waiting call returns with the connection broken.
#include <chrono>
#include <memory>

#include "platform/driver_socket.h"

namespace orvik {

// Time left to a live server to acknowledge the cancel.
inline constexpr std::chrono::seconds kCancelGrace{5};

class StatementWatch {
 public:
  explicit StatementWatch(DriverSocket socket);
  ~StatementWatch();
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // A driver call begins: it may wait `timeout` and the grace; 0 means without a bound.
  void Start(std::chrono::seconds timeout);
  // The driver call returned, or hands a row to the caller, whose time does not count.
  void Stop();
  // Whether the socket was shut down; it stays so.
  bool Fired() const;

  struct Watched;

 private:
  std::shared_ptr<Watched> watched_;
};

}  // namespace orvik
