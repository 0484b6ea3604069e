#pragma once
// The script range the maker's REST service describes between two software versions.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"

namespace orvik {

struct SQLVers {
  std::string SQLVer;
  std::string URL;
  int64_t VerSum = 0;
  std::string SoftVer;
};

struct DownloadSQL {
  std::string MaxSQLVer;
  int64_t MaxSQLVerSum = 0;
  std::string MinSQLVer;
  int64_t MinSQLVerSum = 0;
  int64_t SQLAmount = 0;
  std::string StartSoftVer;
  int64_t StartSoftVerSum = 0;
  std::string EndSoftVer;
  int64_t EndSoftVerSum = 0;
  std::vector<SQLVers> Vers;  // in download order
};

struct DownloadSQLResponse {
  int64_t Code = -1;  // 0 = success
  std::string Msg;
  nlohmann::json Data;  // a DownloadSQL as an object or as a string holding its JSON text
};

// Keys matched without regard to case; a value of the wrong kind is an error.
Result<DownloadSQL> ParseDownloadSQL(const nlohmann::json& range);

// The same from the JSON text a reply's data carries; text that is not JSON is an error.
Result<DownloadSQL> ParseDownloadSQLText(const std::string& text);

}  // namespace orvik
