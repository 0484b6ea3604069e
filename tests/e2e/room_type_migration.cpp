/*
 * Writes two SQL scripts into the shop's hosted files and has the maker answer for a version range
 * with a list of links to them, so the file names must match in both places.
 */
#include "room_type_migration.h"

#include <fstream>

namespace orvik::test {

void OfferRoomTypeScripts(AgentShop& shop) {
  std::ofstream(shop.HostedFiles() / "1_room_types.sql")
      << "-- +migrate Up\nCREATE TABLE T_ROOMTYPE (F_ID int NOT NULL PRIMARY KEY, F_NAME nvarchar(50));\n"
         "-- +migrate Down\nDROP TABLE T_ROOMTYPE;\n";
  // This row needs the table of the first script, hence the higher sqlVer in the list below.
  std::ofstream(shop.HostedFiles() / "2_room_type_rows.sql")
      << "-- +migrate Up\nINSERT INTO T_ROOMTYPE (F_ID, F_NAME) VALUES (1, N'包间');\n"
         "-- +migrate Down\nDELETE FROM T_ROOMTYPE WHERE F_ID = 1;\n";
  // A Sum here is the version's digits with a zero added: 1.0.1 gives 1010 and 3.2.0 gives 3200.
  // sqlAmount equals the number of entries in vers.
  shop.Maker().SetScriptRange(
      "3.1.0", "3.2.0",
      {{"code", 0},
       {"msg", ""},
       {"data",
        {{"maxSqlVer", "1.0.2"}, {"maxSqlVerSum", 1020}, {"minSqlVer", "1.0.1"}, {"minSqlVerSum", 1010},
         {"sqlAmount", 2}, {"startSoftVer", "3.1.0"}, {"startSoftVerSum", 3100}, {"endSoftVer", "3.2.0"},
         {"endSoftVerSum", 3200},
         {"vers",
          {{{"sqlVer", "1.0.1"}, {"url", shop.FileURL("1_room_types.sql")}, {"verSum", 1010}, {"softVer", "3.2.0"}},
           {{"sqlVer", "1.0.2"}, {"url", shop.FileURL("2_room_type_rows.sql")}, {"verSum", 1020},
            {"softVer", "3.2.0"}}}}}}});
}

}  // namespace orvik::test
