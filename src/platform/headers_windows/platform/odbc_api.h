#pragma once
// The ODBC API of Windows, whose headers need <windows.h> before them.
// clang-format off
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
// clang-format on
