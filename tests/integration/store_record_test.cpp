// Records read, counted and inserted through their column tables, against the emulator.
#include <gtest/gtest.h>

#include "store/record.h"
#include "support/emulator_process.h"

namespace orvik {
namespace {

// Shows what a type needs to work with the record helpers: a table name and a list pairing column
// names with member pointers. The test inserts through that list, reads rows back with SelectWhere
// and SelectFirst, and counts with CountWhere. Nulls, values beyond 32 bits and the two kinds of
// failed lookup are covered on the way.
struct Counter {
  DbSession* Db = nullptr;
  std::string Id;
  int32_t Value = 0;
  int64_t Version = 0;
  std::optional<DbDateTime> AddDate;

  static const char* TableName() { return "T_COUNTER"; }
  static const std::vector<RecordField<Counter>>& Fields() {
    // Built once, on the first call, and shared by later ones, so returning a reference is sound.
    static const std::vector<RecordField<Counter>> fields{
        {"F_ID", &Counter::Id}, {"F_VALUE", &Counter::Value}, {"F_VERSION", &Counter::Version},
        {"F_ADDDATE", &Counter::AddDate}};
    return fields;
  }
};

TEST(Records, InsertReadCountAndNotFound) {
  test::EmulatorProcess emulator({.user = "sa", .password = "pw", .database = "ShopDB",
                                     .initSql = "create table T_COUNTER (F_ID varchar(20) primary key, F_VALUE int, "
                                                "F_VERSION bigint, F_ADDDATE datetime)"});
  Database db;
  ASSERT_TRUE(db.Open(emulator.ConnectionString()));

  Counter first{.Db = &db, .Id = "A", .Value = 3, .Version = 5000000000, .AddDate = DbDateTime{2024, 2, 29, 23, 59, 58, 0}};
  ASSERT_TRUE(InsertRecord(db, first));
  // AddDate is left unset here and must come back as an empty optional.
  ASSERT_TRUE(InsertRecord(db, Counter{.Db = &db, .Id = "B"}));
  // Value is a plain integer and cannot carry a null, so the null is put in by SQL.
  ASSERT_TRUE(db.Exec("update T_COUNTER set F_VALUE = null where F_ID = 'B'"));

  // Descending order puts B at index 0 and A at index 1.
  auto all = SelectWhere<Counter>(db, "F_ID in (?)", {std::vector<std::string>{"A", "B"}}, "F_ID desc");
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].Id, "B");
  EXPECT_EQ((*all)[0].Value, 0) << "a null reads as the zero value";
  EXPECT_FALSE((*all)[0].AddDate.has_value());
  EXPECT_EQ((*all)[1].Version, 5000000000);
  EXPECT_EQ((*all)[1].AddDate, first.AddDate);
  // Db has no entry in Fields(), so SelectWhere has to set it from the session it was given.
  EXPECT_EQ((*all)[1].Db, &db);

  EXPECT_EQ(CountWhere<Counter>(db, "F_VALUE = ?", {int64_t{3}}), 1);
  auto missing = SelectFirst<Counter>(db, "F_ID = ?", {std::string("Z")});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());
  // An unknown column is a failed statement. It must not look like a missing row, or a caller
  // would take a broken query for an absent record.
  auto broken = SelectFirst<Counter>(db, "F_NOPE = ?", {std::string("Z")});
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().IsNotFound());
}

}  // namespace
}  // namespace orvik
