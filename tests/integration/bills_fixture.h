#pragma once
// The shop database for the bill tests: the fixture schema plus child tables of every kind the
// catalogue can link (by bill, reception, consumption and worker assignment), one of them with
// its link column spelled in lower case.
#include <string>

#include "fixtures/shop_database.h"

namespace orvik::test {

inline const char* kBillChildTablesSql = R"sql(
CREATE TABLE T_CONSUMENOTE (F_ID varchar(30) NOT NULL PRIMARY KEY, F_CONSUMEID varchar(30), F_NOTE nvarchar(50))
CREATE TABLE T_CLOCKNOTE (F_ID varchar(30) NOT NULL PRIMARY KEY, F_CONSUMEWORKERID varchar(30), F_NOTE nvarchar(50))
CREATE TABLE T_RECEIVEMEMO (F_ID varchar(30) NOT NULL PRIMARY KEY, F_RECEIVEID varchar(30), F_NOTE nvarchar(50))
INSERT INTO T_SYN_BASETABLE (F_TABLENAME, F_SHOPID, F_PRIORITY, F_REMARK, SYS_CHANGE_VERSION, Key_Col_Name,
  Key_Col_Type, F_ISGO, F_FKColName) VALUES
  ('T_CONSUMENOTE', 'S001', 52, N'消费备注', 0, 'F_ID', 'string', 4, 'F_ConsumeId'),
  ('T_CLOCKNOTE', 'S001', 45, N'上钟备注', 0, 'F_ID', 'string', 4, 'F_CONSUMEWORKERID'),
  ('T_RECEIVEMEMO', 'S001', 40, N'接待备注', 0, 'F_ID', 'string', 4, 'f_receiveid')
)sql";

inline EmulatorProcess::Options BillDatabaseOptions() { return ShopDatabaseOptions(kBillChildTablesSql); }

}  // namespace orvik::test
