// The reply of "/api/sql/download": the REST envelope and the script range in its data, read
// the way the update check reads it (the data as text, then that text as JSON).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "migrate/download_sql.h"
#include "net/rest_call.h"
#include "util/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  orvik::Result<orvik::RestReply> reply = orvik::ParseRestReply(body);
  if (!reply || !reply->Ok()) return 0;
  const std::string text = orvik::String(reply->data);
  if (text.empty()) return 0;
  (void)orvik::ParseDownloadSQLText(text);
  return 0;
}
