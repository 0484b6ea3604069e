// System.ini: the INI grammar, then what loadIni takes from it (the File value and the
// enciphered login).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/ini_file.h"
#include "config/parse_db_file.h"
#include "fuzz_check.h"
#include "util/power_des.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvik::Result<orvik::IniFile> ini = orvik::IniFile::Parse(text);
  if (!ini) return 0;
  for (const char* key : {"File", "UserName", "Password"}) {
    const std::string value = ini->Get("DataBase", key);
    // Values are one line, and a comment never reaches them.
    Require(value.find_first_of("\n#;") == std::string::npos, "a value holds no line break and no comment");
    if (value.empty()) continue;
    if (std::string_view(key) == "File") {
      (void)orvik::parseDbFile(value);
    } else {
      (void)orvik::PowerDes::PowerDecryStr(value, "lumen");
    }
  }
  return 0;
}
