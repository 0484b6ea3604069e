#include "util/replace_file.h"

#include <fstream>
#include <system_error>

namespace orvik {

Result<void> ReplaceFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path hidden = path;
  hidden.replace_filename("." + path.filename().string() + ".new");
  {
    std::ofstream out(hidden, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(hidden, ignored);
      return Fail("写入文件出错: " + hidden.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(hidden, path, ec);
  if (ec) return Fail("写入文件出错: " + path.string() + ": " + ec.message());
  return {};
}

}  // namespace orvik
