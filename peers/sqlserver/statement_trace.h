#pragma once
// --trace: every request received, one JSON line each, for debugging and for tests that
// check what a client sends.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

namespace emu {

struct TracedParam {
  std::string name;
  std::string type;  // declaration form, e.g. "nvarchar(6)"
  Value value;
};

class StatementTrace {
 public:
  // An empty path switches tracing off.
  explicit StatementTrace(const std::string& path);
  bool Enabled() const { return out_.is_open(); }
  // kind is "batch", "rpc", "transaction" or "attention"; procedure names the RPC procedure.
  void Record(uint32_t connection, std::string_view kind, std::string_view procedure, std::string_view sql,
              const std::vector<TracedParam>& params = {});

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace emu
