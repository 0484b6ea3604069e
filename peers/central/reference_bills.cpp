/*
 * Turns what a shop sends into SQL and runs it through ShopUploads on the database chosen by the
 * call's tenantid and shopid metadata. Bills and receptions are first gathered into Statements,
 * then Store applies the keyed rows before the delete forms, and Answer puts success or failure
 * into the reply. The log, counter, shop and system functions instead create their own central_
 * table on demand and report a failed query as an INTERNAL status. Values placed into SQL text
 * pass through Quoted unless they are numbers.
 */
#include "reference_bills.h"

#include <string>

#include "message_json.h"

namespace orvik::central {

namespace {

namespace synpb = syn::base::table;

// A missing key gives an empty string, so callers cannot tell it from a key sent with an empty
// value.
std::string MetadataValue(const ReceivedCall& call, const std::string& key) {
  auto found = call.metadata.find(key);
  return found == call.metadata.end() ? std::string() : found->second;
}

// Makes an SQL string literal by doubling single quotes: O'Neil becomes 'O''Neil'. The outer
// quotes are included, so callers must not add their own.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

struct Shop {
  std::string tenant;
  std::string id;
};

Shop ShopOf(const ReceivedCall& call) { return {MetadataValue(call, "tenantid"), MetadataValue(call, "shopid")}; }

// The rows of a message tree split into keyed rows (applied as one stream) and delete forms
// (a table and a parent condition, no key).
struct Statements {
  std::vector<synpb::BaseSqlMsg> rows;
  std::vector<synpb::BaseSqlMsg> deleteForms;

  // A key column name decides first: an item with one goes to rows even if it also has delete SQL.
  // Without a key it is a delete form if it has delete SQL, and an item with neither is left out.
  void Add(const synpb::BaseSqlMsg& item) {
    if (item.keycolname().empty() && !item.deletesql().empty()) {
      deleteForms.push_back(item);
    } else if (!item.keycolname().empty()) {
      rows.push_back(item);
    }
  }
  // Flattens the tables into single items, keeping their order.
  void Add(const google::protobuf::RepeatedPtrField<synpb::TableSQLMsg>& tables) {
    for (const auto& table : tables)
      for (const auto& item : table.baseitems()) Add(item);
  }
  // The reception's own row goes in ahead of its child rows.
  void Add(const synpb::ReceiveMsg& reception) {
    Add(reception.sqlmsg());
    Add(reception.tableitems());
  }
};

// Keyed rows go first, and if they fail no delete form is run. Delete forms therefore also act on
// rows that came in the same upload, whatever their order in the messages.
Result<void> Store(ShopUploads& uploads, const Shop& shop, const Statements& statements) {
  if (auto applied = uploads.Apply(shop.tenant, shop.id, statements.rows); !applied) return applied;
  for (const auto& form : statements.deleteForms) {
    // SQLite refuses a DELETE on a table that does not exist, so the table is looked up first.
    // NOCASE is needed because SQLite table names ignore case while a plain comparison does not: a
    // table created as t_receive must match T_RECEIVE.
    auto known = uploads.Query(shop.tenant, shop.id,
                               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = " +
                                   Quoted(form.tablename()) + " COLLATE NOCASE");
    if (!known) return Fail(known.error());
    if (known->empty()) continue;  // nothing of that table was ever stored
    if (auto done = uploads.Query(shop.tenant, shop.id, form.deletesql()); !done) return Fail(done.error());
  }
  return {};
}

// The gRPC status is OK even when storing failed; the shop learns of it from code 1 and the error
// text. A template because bills and receptions have different reply types.
template <class Reply>
grpc::Status Answer(const Result<void>& stored, Reply* reply) {
  reply->set_code(stored ? 0 : 1);
  reply->set_message(stored ? "ok" : stored.error().message);
  return grpc::Status::OK;
}

grpc::Status Internal(const Error& error) { return grpc::Status(grpc::StatusCode::INTERNAL, error.message); }

}  // namespace

// Gathers the statements of all bills before storing any. With two bills, the rows of both are
// applied first and the delete forms of both follow.
grpc::Status StoreBills(ShopUploads& uploads, const ReceivedCall& call, const std::vector<synpb::CheckOutMsg>& bills,
                        synpb::ReplyResponse* reply) {
  Statements statements;
  for (const auto& bill : bills) {
    statements.Add(bill.sqlmsg());
    statements.Add(bill.tableitems());
    for (const auto& reception : bill.receiveitems()) statements.Add(reception);
  }
  return Answer(Store(uploads, ShopOf(call), statements), reply);
}

grpc::Status StoreOpenReceptions(ShopUploads& uploads, const ReceivedCall& call,
                                 const std::vector<synpb::ReceiveMsg>& receptions, synpb::ReceiveResponse* reply) {
  Statements statements;
  for (const auto& reception : receptions) {
    // A reception deleted in the shop comes as a bare delete statement.
    if (!reception.sqlmsg().deletesql().empty() && reception.sqlmsg().keycolname().empty()) {
      // The message is const, so a copy gets the table name that Store needs for its lookup. The
      // continue keeps Add from filing the same statement a second time.
      synpb::BaseSqlMsg form = reception.sqlmsg();
      form.set_tablename("T_RECEIVE");
      statements.deleteForms.push_back(std::move(form));
      continue;
    }
    statements.Add(reception);
  }
  return Answer(Store(uploads, ShopOf(call), statements), reply);
}

// The table has no key, so rows sent again are kept again.
grpc::Status StoreLogRows(ShopUploads& uploads, const ReceivedCall& call,
                          const std::vector<updatelog::UpdateLogMsg>& rows, updatelog::LogReply* reply) {
  const Shop shop = ShopOf(call);
  auto created = uploads.Query(shop.tenant, shop.id,
                               "CREATE TABLE IF NOT EXISTS central_update_log (received TEXT, row TEXT)");
  if (!created) return Internal(created.error());
  std::string values;
  for (const auto& row : rows) {
    // Builds one VALUES list, with a comma before each tuple but the first. Two rows give
    // (datetime('now'), '{...}'),(datetime('now'), '{...}').
    values += (values.empty() ? "" : ",") + std::string("(datetime('now'), ") + Quoted(MessageJson(row).dump()) + ")";
  }
  // Without rows the INSERT would end after VALUES, which is a syntax error, so an empty upload
  // skips it and still gets "ok".
  if (!values.empty()) {
    auto inserted = uploads.Query(shop.tenant, shop.id, "INSERT INTO central_update_log VALUES " + values);
    if (!inserted) return Internal(inserted.error());
  }
  reply->set_message("ok");
  return grpc::Status::OK;
}

grpc::Status ExchangeCounters(ShopUploads& uploads, const ReceivedCall& call,
                              const std::vector<autoidproto::AutoIdMsg>& counters, autoidproto::AutoIdMsgList* reply) {
  const Shop shop = ShopOf(call);
  auto created = uploads.Query(shop.tenant, shop.id,
                               "CREATE TABLE IF NOT EXISTS central_autoid (F_ID TEXT PRIMARY KEY, F_TYPE INTEGER, "
                               "F_VALUE INTEGER, F_FORMAT TEXT, F_REMARK TEXT, F_SHOPID TEXT)");
  if (!created) return Internal(created.error());
  for (const auto& counter : counters) {
    // On a known F_ID just the value can change, and it never falls: with 120 held, an incoming 95
    // leaves 120 and an incoming 130 raises it to 130. Format, remark, type and shop stay as first
    // stored.
    auto merged = uploads.Query(
        shop.tenant, shop.id,
        "INSERT INTO central_autoid VALUES (" + Quoted(counter.id()) + ", " + std::to_string(counter.autoidtype()) +
            ", " + std::to_string(counter.value()) + ", " + Quoted(counter.format()) + ", " + Quoted(counter.remark()) +
            ", " + Quoted(counter.shopid()) +
            ") ON CONFLICT (F_ID) DO UPDATE SET F_VALUE = max(F_VALUE, excluded.F_VALUE)");
    if (!merged) return Internal(merged.error());
  }
  // Read after the merge, so the reply carries the winning values. An empty upload still gets the
  // full list.
  auto held = uploads.Query(shop.tenant, shop.id, "SELECT * FROM central_autoid ORDER BY F_ID");
  if (!held) return Internal(held.error());
  for (const auto& row : *held) {
    auto* item = reply->add_items();
    item->set_id(row["F_ID"].get<std::string>());
    item->set_autoidtype(static_cast<int32_t>(row["F_TYPE"].get<int64_t>()));
    item->set_value(static_cast<int32_t>(row["F_VALUE"].get<int64_t>()));
    item->set_format(row["F_FORMAT"].get<std::string>());
    item->set_remark(row["F_REMARK"].get<std::string>());
    item->set_shopid(row["F_SHOPID"].get<std::string>());
  }
  return grpc::Status::OK;
}

// The metadata picks the database, while the shop noted in the row is the one named in the
// request. Each request adds a row.
grpc::Status InitShopParameters(ShopUploads& uploads, const ReceivedCall& call, const synpb::ShopMsg& request,
                                synpb::ReplyResponse* reply) {
  const Shop shop = ShopOf(call);
  auto noted = uploads.Query(shop.tenant, shop.id, "CREATE TABLE IF NOT EXISTS central_shop_init (shop TEXT, at TEXT)");
  if (noted) {
    // Reuses the same result variable, so the single check below covers both the table creation
    // and the insert.
    noted = uploads.Query(shop.tenant, shop.id,
                          "INSERT INTO central_shop_init VALUES (" + Quoted(request.shopid()) + ", datetime('now'))");
  }
  if (!noted) return Internal(noted.error());
  reply->set_message("ok");
  return grpc::Status::OK;
}

grpc::Status StoreSystemValue(ShopUploads& uploads, const ReceivedCall& call, const synpb::SystemMsg& value,
                              synpb::ReplyResponse* reply) {
  const Shop shop = ShopOf(call);
  auto stored = uploads.Query(shop.tenant, shop.id,
                              "CREATE TABLE IF NOT EXISTS central_system (F_ID TEXT PRIMARY KEY, F_VALUE TEXT)");
  if (stored) {
    // The newest value replaces the stored one, unlike the counters, where the higher one wins.
    stored = uploads.Query(shop.tenant, shop.id,
                           "INSERT INTO central_system VALUES (" + Quoted(value.id()) + ", " + Quoted(value.value()) +
                               ") ON CONFLICT (F_ID) DO UPDATE SET F_VALUE = excluded.F_VALUE");
  }
  if (!stored) return Internal(stored.error());
  reply->set_message("ok");
  return grpc::Status::OK;
}

}  // namespace orvik::central
