/*
 * Gives the benchmarks a table definition to create first and a function that then fills it with
 * rows computed from their index alone, so that a caller can name any row's key without reading it
 * back.
 */
#pragma once
// The 20-column table the base-table benchmarks work on, filled in batches of 1,000 rows.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/database.h"

namespace orvik::bench {

inline constexpr const char* kBenchTable =
    "CREATE TABLE T_BENCH (F_ID varchar(20) NOT NULL PRIMARY KEY, F_NAME nvarchar(50), F_SHOPID varchar(20), "
    "F_PRICE money, F_RATE float, F_SORT int, F_ISUSE bit, F_OPENTIME time, F_ADDDATE datetime, F_REMARK nvarchar(100), "
    "F_C1 int, F_C2 int, F_C3 bigint, F_C4 decimal(18,2), F_C5 real, F_C6 varchar(30), F_C7 nvarchar(30), "
    "F_C8 datetime2, F_C9 smallint, F_C10 varchar(10))";

// Row 1234 gets the key B0001234, price 234.50 and sort number 34. A row count of zero or less
// inserts nothing, and a failed insert ends the whole program.
inline void FillBenchTable(DbSession& db, int rows) {
  // The last batch may be shorter: 100,010 rows end with a batch of 10.
  for (int first = 0; first < rows; first += 1000) {
    std::string sql = "insert into T_BENCH values ";
    for (int i = first; i < std::min(rows, first + 1000); ++i) {
      sql += fmt::format(
          "{}('B{:07}', N'房间{}', 'S001', {}.50, 0.25, {}, 1, '09:30:00', '2024-03-01 08:00:00.120', N'备注''{}', "
          "{}, {}, {}, 12.34, 1.5, 'text{}', N'文字', '2024-03-01 08:00:00.1234567', 7, 'x')",
          i == first ? "" : ",", i, i, i % 500, i % 100, i, i, i * 2, i * 3ll, i);
    }
    if (auto done = db.Exec(sql); !done) {
      std::fprintf(stderr, "filling T_BENCH failed: %s\n", done.error().message.c_str());
      std::exit(1);
    }
  }
}

}  // namespace orvik::bench
