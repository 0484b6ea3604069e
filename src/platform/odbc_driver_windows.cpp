#include "platform/odbc_driver.h"

#include <windows.h>

#include <odbcinst.h>

#include <string_view>

namespace orvik {
namespace {

constexpr std::wstring_view kPreferred = L"ODBC Driver 17 for SQL Server";

// SQLGetInstalledDrivers lists the names one after another, each ended by a NUL.
bool IsInstalled(std::wstring_view driver) {
  wchar_t names[16384] = {};
  WORD length = 0;
  if (!SQLGetInstalledDriversW(names, static_cast<WORD>(std::size(names) - 1), &length)) return false;
  for (const wchar_t* name = names; *name != L'\0'; name += std::wcslen(name) + 1) {
    if (driver == name) return true;
  }
  return false;
}

}  // namespace

std::string DefaultOdbcDriver() { return IsInstalled(kPreferred) ? "ODBC Driver 17 for SQL Server" : "SQL Server"; }

}  // namespace orvik
