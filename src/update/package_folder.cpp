#include "update/package_folder.h"

namespace orvik {
namespace {

bool PlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The cast keeps the bytes of UTF-8 names, negative where char is signed, from counting as
  // control characters.
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

Result<std::string> PackageFolder(const std::string& version, const std::string& kind) {
  if (!version.empty() && !PlainFolderName(version)) return Fail("升级包版本不能用作文件夹名：" + version);
  if (!PlainFolderName(kind)) return Fail("升级包类型不能用作文件夹名：" + kind);
  // Without a version the package lies in its kind's folder: "./file/" + "" + "/" + kind.
  if (version.empty()) return kPackageRoot + kind;
  return kPackageRoot + version + "/" + kind;
}

}  // namespace orvik
