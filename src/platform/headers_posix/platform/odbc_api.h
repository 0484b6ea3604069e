#pragma once
// The ODBC API of unixODBC.
// clang-format off
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
// clang-format on
