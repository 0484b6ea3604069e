#pragma once
// A shop folder as the agent finds it: config.json in the agent's own folder, and KELVO's
// System.ini one folder up naming the shop database with its login enciphered as KELVO does.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/emulator_process.h"

namespace orvik::test {

struct ShopDatabaseLogin {
  int port = 0;  // on 127.0.0.1
  std::string database = "KPLNSDBLocal";
  std::string user;
  std::string password;
};

// The login of a shop database in the emulator.
inline ShopDatabaseLogin LoginOf(const EmulatorProcess& emulator, const std::string& database = "KPLNSDBLocal") {
  return {emulator.port(), database, emulator.options().user, emulator.options().password};
}

// KELVO's cipher of the names and passwords in System.ini, with its built-in key by default.
std::string KelvoCipher(const std::string& text, const std::string& key = "lumen");

// Writes `agentDir`/config.json (making the folder) and the System.ini above it.
void WriteAgentFolder(const std::filesystem::path& agentDir, const nlohmann::json& config,
                      const ShopDatabaseLogin& database);
// Writes the System.ini above `agentDir` alone.
void WriteSystemIni(const std::filesystem::path& agentDir, const ShopDatabaseLogin& database);

}  // namespace orvik::test
