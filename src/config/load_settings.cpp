// Both settings files in their order. A file of its own: what needs only the defaults or
// config.json does not link the System.ini cipher with it.
#include "config/settings.h"

namespace orvik {

Result<void> LoadSettings(const std::filesystem::path& configFile, const std::filesystem::path& systemFile,
                          Settings& config) {
  loadConfig(configFile, config);
  return loadIni(systemFile, config);
}

}  // namespace orvik
