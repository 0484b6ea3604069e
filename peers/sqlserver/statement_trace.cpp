/*
 * Appends one JSON object per received statement to a log file, or does nothing when no path was
 * given. Record builds the line, turns each parameter value into JSON through ValueJson, and
 * writes and flushes under a mutex, so that threads sharing a trace do not mix their lines.
 */
#include "statement_trace.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

namespace emu {

namespace {

nlohmann::json ValueJson(const Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<Bytes>(&v)) {
    std::string hex = "0x";
    // Two hex digits and the terminating null that snprintf adds.
    char digits[3];
    for (uint8_t byte : *b) {
      std::snprintf(digits, sizeof digits, "%02X", byte);
      hex += digits;
    }
    return hex;
  }
  return nullptr;
}

}  // namespace

StatementTrace::StatementTrace(const std::string& path) {
  if (path.empty()) return;
  out_.open(path, std::ios::app | std::ios::binary);
  if (!out_) throw std::runtime_error("cannot open the trace file " + path);
}

void StatementTrace::Record(uint32_t connection, std::string_view kind, std::string_view procedure,
                            std::string_view sql, const std::vector<TracedParam>& params) {
  if (!Enabled()) return;
  nlohmann::json line{{"connection", connection}, {"kind", kind}, {"sql", sql}};
  if (!procedure.empty()) line["procedure"] = procedure;
  if (!params.empty()) {
    line["params"] = nlohmann::json::array();
    for (const auto& p : params) line["params"].push_back({{"name", p.name}, {"type", p.type}, {"value", ValueJson(p.value)}});
  }
  // Replace rather than reject texts that are not valid UTF-8: the trace must never fail.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The JSON is built before the lock is taken, so threads wait for each other only during the
  // write.
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();
}

}  // namespace emu
