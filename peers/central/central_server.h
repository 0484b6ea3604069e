#pragma once
// The central sync server: the three services over TLS on a loopback port, answering from a
// script (test mode) or from its own store (reference mode), recording every request.
//
// Tests start it in-process on port 0, script it through Script() and read Calls().
#include <grpcpp/server.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "call_dispatcher.h"
#include "central_script.h"
#include "central_services.h"
#include "core/result.h"
#include "received_call.h"
#include "reference_server.h"
#include "reference_store.h"
#include "request_recorder.h"

namespace orvik::central {

struct CentralOptions {
  int port = 0;             // 0: any free port, see Port()
  std::string host = "127.0.0.1";  // the address it listens on
  std::string certFile;     // PEM certificate chain the server presents
  std::string keyFile;      // its private key
  std::string storeFile;    // reference store; empty keeps it in memory
  std::string shortName = "central";  // the Hello reply
  std::string recordFile;   // JSON lines of every request; empty: memory only
};

class CentralServer {
 public:
  static Result<std::unique_ptr<CentralServer>> Start(const CentralOptions& options);
  ~CentralServer();
  CentralServer(const CentralServer&) = delete;
  CentralServer& operator=(const CentralServer&) = delete;

  int Port() const { return port_; }
  CentralScript& Script() { return script_; }
  ReferenceStore& Store() { return *store_; }
  std::vector<ReceivedCall> Calls() const { return recorder_.Calls(); }

  // Ends calls still held back by the script, then stops serving. Stopping twice is harmless.
  void Stop();

 private:
  CentralServer(std::unique_ptr<ReferenceStore> store, const std::string& shortName);

  std::atomic<bool> stopping_{false};
  RequestRecorder recorder_;
  CentralScript script_;
  std::unique_ptr<ReferenceStore> store_;
  ReferenceServer reference_;
  CallDispatcher dispatcher_;
  SynBaseTableService synBaseTable_;
  AutoIdService autoId_;
  UpdateLogService updateLog_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace orvik::central
