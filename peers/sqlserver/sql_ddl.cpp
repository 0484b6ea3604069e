/*
 * Runs the schema statements of the SQL Server dialect (CREATE, ALTER, DROP, TRUNCATE) against
 * SQLite. A statement arrives as a token range, is read from one forward-moving cursor, and
 * becomes SQLite DDL plus rows in the __emu_ tables, which record object ids, index and constraint
 * names, defaults and identity settings. The same parser serves checking, which has no database
 * handle, and execution. The schema prefix has to be set from the table's name before the internal
 * tables are touched. CREATE TABLE and ALTER TABLE ADD invalidate the catalog between their steps
 * so that later ones see the new columns and indexes.
 */
#include "sql_ddl.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "sql_change_tracking.h"
#include "sql_collation.h"
#include "sql_error.h"
#include "sql_sqlite.h"
#include "sql_type.h"

namespace emu {

namespace {

// Holds a default in two forms: defaultDefinition keeps the T-SQL spelling, such as (getdate()),
// for the records, and defaultExpression the translated SQLite text. An empty defaultExpression is
// what marks a column without a default.
struct ColumnDefinition {
  std::string name;
  ColumnType type;
  bool caseSensitive = false;
  std::string defaultName, defaultDefinition, defaultExpression;
  bool identity = false;
  // IDENTITY without arguments means (1, 1).
  int64_t seed = 1, increment = 1;
};

// Serves key constraints and plain indexes alike, since both end up as a SQLite index. The kind
// decides uniqueness, the treatment of NULL and whether the name is registered as an object.
struct ConstraintDefinition {
  std::string name;  // empty: generated
  IndexKind kind = IndexKind::PrimaryKey;
  // Names as the statement spells them; IndexForConstraint looks them up and uses the table's own
  // spelling.
  std::vector<std::string> columns;
  std::string filter;  // WHERE of a filtered index, translated
};

// Lives for one statement: Run sets the token range, Statement picks a handler by keyword, and the
// handlers move at_ forward as they accept tokens. Failures come back as an optional SqlError,
// with nullopt for success. CheckSchemaStatement passes a null db_, so a handler has to test
// parseOnly_ before it reaches Exec, ObjectExists or another database access.
class SchemaStatement {
 public:
  // `parseOnly`: reads the statement for its syntax alone and changes nothing, so that a batch
  // can be checked whole before any of it runs.
  SchemaStatement(sqlite3* db, const TranslationContext& context, const std::vector<Token>& tokens, bool parseOnly)
      : db_(db), c_(context), t_(tokens), parseOnly_(parseOnly) {}

  // Tokens left after the statement and its optional semicolon surface here as a syntax error at
  // the first of them: DROP INDEX t.ix foo reports foo.
  std::optional<SqlError> Run(size_t begin, size_t end) {
    end_ = end;
    at_ = begin;
    if (auto error = Statement()) return error;
    AcceptSymbol(";");
    return AtEnd() ? std::nullopt : std::optional<SqlError>(Syntax());
  }

 private:
  // Keywords are consumed as they match, so the tests follow the order of the grammar: UNIQUE,
  // then CLUSTERED, then INDEX. CREATE or DROP of another object type, such as a view, ends in a
  // syntax error at that word.
  std::optional<SqlError> Statement() {
    if (Accept("CREATE")) {
      if (Accept("TABLE")) return CreateTable();
      bool unique = Accept("UNIQUE");
      // Takes at most one of the two words. The choice is not kept, because CreateIndex builds the
      // same SQLite index either way.
      Accept("CLUSTERED") || Accept("NONCLUSTERED");
      if (Accept("INDEX")) return CreateIndex(unique);
      return Syntax();
    }
    if (Accept("DROP")) {
      if (Accept("TABLE")) return DropTable();
      if (Accept("INDEX")) return DropIndex();
      return Syntax();
    }
    if (Accept("ALTER")) {
      if (Accept("TABLE")) return AlterTable();
      if (Accept("DATABASE")) return AlterDatabase();
      return Syntax();
    }
    if (Accept("TRUNCATE")) {
      if (!Accept("TABLE")) return Syntax();
      const TableInfo* table = ExistingTable();
      if (!table) return error_;
      if (parseOnly_) return std::nullopt;
      // SQLite has no TRUNCATE statement, so the rows go through a DELETE without a WHERE clause.
      return Exec("DELETE FROM " + QuoteName(table->name));
    }
    return Syntax();
  }

  // Tests with >= rather than ==: MatchingParen returns end_ for an unclosed parenthesis, and a
  // caller that steps past it leaves at_ at end_ + 1.
  bool AtEnd() const { return at_ >= end_; }
  // Consumes the keyword on a match and leaves the cursor alone otherwise, so alternatives can be
  // tried one after another.
  bool Accept(std::string_view word) {
    if (!AtEnd() && t_[at_].IsWord(word)) {
      ++at_;
      return true;
    }
    return false;
  }
  bool AcceptSymbol(std::string_view symbol) {
    if (!AtEnd() && t_[at_].IsSymbol(symbol)) {
      ++at_;
      return true;
    }
    return false;
  }
  // Blames the token under the cursor, so it has to be called before at_ moves past the offending
  // one. At the end of the range there is no token to name, hence the separate error.
  SqlError Syntax() const {
    if (AtEnd()) return errors::IncorrectSyntaxAtEnd();
    SqlError error = errors::IncorrectSyntax(t_[at_].text);
    error.line = t_[at_].line;
    return error;
  }
  SqlError Internal(const std::string& message) const { return MakeError(40001, 16, 1, message); }

  // An internal table beside the statement's table: the session's own for #name tables.
  std::string Meta(std::string_view internalTable) const { return schema_ + std::string(internalTable); }
  // Has to run before Meta or an SQL text that uses schema_. Until then the prefix is empty, and
  // the records of a #name table would be sought outside tempdb.
  void WorkOn(std::string_view tableName) { schema_ = SchemaPrefixOf(tableName); }

  // Takes one statement or several separated by semicolons. SqliteExec reports success as an empty
  // message. A failure text is offered to DecodeFunctionError first, so that an error it
  // recognises keeps its own number; the rest becomes the generic 40001.
  std::optional<SqlError> Exec(const std::string& sql) {
    std::string message = SqliteExec(db_, sql);
    if (message.empty()) return std::nullopt;
    if (auto error = DecodeFunctionError(message)) return error;
    return Internal(message);
  }

  // Expects open to point at the opening parenthesis itself. For ( a ( b ) ) with open = 0 the
  // depth runs 1, 2, 1, 0 and the result is 5. An unclosed parenthesis yields end_, not an error.
  size_t MatchingParen(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < end_; ++i) {
      if (t_[i].IsSymbol("(")) ++depth;
      else if (t_[i].IsSymbol(")") && --depth == 0) return i;
    }
    return end_;
  }

  // [db.][schema.]name: the name part.
  std::optional<std::string> ObjectName(std::string* written = nullptr) {
    // Two dots in a row stand for an omitted schema and add an empty part: db..t gives three
    // parts, is written back as db..t and returns t. Database and schema are read but not checked.
    // nullopt means that no name stood at the cursor.
    std::vector<std::string> parts;
    while (!AtEnd() && t_[at_].IsName()) {
      parts.push_back(t_[at_++].text);
      if (!AcceptSymbol(".")) break;
      while (AcceptSymbol(".")) parts.emplace_back();
    }
    if (parts.empty()) return std::nullopt;
    if (written) {
      written->clear();
      for (size_t k = 0; k < parts.size(); ++k) *written += (k ? "." : "") + parts[k];
    }
    return parts.back();
  }

  // On nullptr the reason is in error_, which callers return directly. When the catalog has the
  // table, WorkOn is called too, so the prefix is ready for what follows. A name with the internal
  // prefix is treated as not found.
  const TableInfo* ExistingTable(std::string* nameOut = nullptr) {
    std::string written;
    size_t start = at_;
    auto name = ObjectName(&written);
    if (!name) {
      error_ = Syntax();
      return nullptr;
    }
    if (nameOut) *nameOut = *name;
    const TableInfo* table = name->rfind(kInternalPrefix, 0) == 0 ? nullptr : c_.catalog.Find(*name);
    if (table) WorkOn(table->name);
    if (!table && parseOnly_) {
      // An earlier statement of the batch may yet create it.
      unknownTable_.name = *name;
      // This entry carries a name but no columns or indexes, so parse-only code must not look
      // anything up in it.
      return &unknownTable_;
    }
    if (!table) {
      error_ = errors::InvalidObjectName(written);
      // The line comes from the first token of the name, since at_ has moved past it by now.
      error_->line = t_[start].line;
    }
    return table;
  }

  // Tables, constraints and defaults share this name space, as they are entered through
  // RegisterObject. Plain and unique indexes are not, and IndexForConstraint checks those per
  // table. The search covers the schema that WorkOn chose.
  bool ObjectExists(const std::string& name) {
    SqliteStatement find(db_, "SELECT 1 FROM " + Meta("__emu_objects") + " WHERE name = ?");
    find.Bind(1, name);
    return find.Step() == SQLITE_ROW;
  }

  // Builds names in the shape SQL Server gives unnamed constraints: a primary key on Customers
  // becomes PK__Customer__ plus 16 hex digits, a default on its column CreatedAt becomes
  // DF__Customers__Creat__ plus 8. The hash takes in a newly allocated object id, so two calls for
  // the same table and column hash different text.
  std::string GeneratedName(std::string_view prefix, const std::string& table, const std::string& column) {
    uint64_t hash = std::hash<std::string>{}(table + "/" + column + "/" + std::to_string(c_.catalog.AllocateObjectId()));
    if (column.empty()) return fmt::format("{}__{}__{:016X}", prefix, table.substr(0, 8), hash);
    // The format's 08 is a minimum width, so it is the mask that keeps the hash to eight digits.
    return fmt::format("{}__{}__{}__{:08X}", prefix, table.substr(0, 9), column.substr(0, 5), hash & 0xFFFFFFFF);
  }

  // The parent is 0 for a table and the table's id for its constraints and defaults. DropTable
  // relies on that link to remove them together with the table.
  std::optional<SqlError> RegisterObject(int64_t objectId, const std::string& name, std::string_view type,
                                         int64_t parent) {
    SqliteStatement insert(db_, "INSERT INTO " + Meta("__emu_objects") + " VALUES (?, ?, ?, ?, emu_getdate())");
    insert.Bind(1, objectId).Bind(2, name).Bind(3, type).Bind(4, parent);
    if (insert.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db_));
    return std::nullopt;
  }

  // Column list "(a ASC, b)" at the current position.
  std::optional<SqlError> ColumnList(std::vector<std::string>& columns) {
    if (!AcceptSymbol("(")) return Syntax();
    while (!AtEnd() && !t_[at_].IsSymbol(")")) {
      if (!t_[at_].IsName()) return Syntax();
      columns.push_back(t_[at_++].text);
      // The direction is read past and not recorded, so a DESC key column is indexed in ascending
      // order.
      Accept("ASC") || Accept("DESC");
      if (!AcceptSymbol(",")) break;
    }
    if (!AcceptSymbol(")")) return Syntax();
    return std::nullopt;
  }

  // Skips WITH (...), ON [PRIMARY], TEXTIMAGE_ON x and the like after a definition.
  void SkipStorageOptions() {
    // Loops because several options may follow one another, as in WITH (PAD_INDEX = OFF) ON
    // [PRIMARY] TEXTIMAGE_ON [PRIMARY]. ON takes one token and then an optional list, which covers
    // a partition scheme such as ON ps(Id).
    for (;;) {
      if (Accept("WITH") && !AtEnd() && t_[at_].IsSymbol("(")) { at_ = MatchingParen(at_) + 1; continue; }
      if (Accept("ON") || Accept("TEXTIMAGE_ON") || Accept("FILESTREAM_ON")) {
        if (!AtEnd()) ++at_;
        if (!AtEnd() && t_[at_].IsSymbol("(")) at_ = MatchingParen(at_) + 1;
        continue;
      }
      break;
    }
  }

  // Creates the SQLite index and then records it, for key constraints as well as CREATE INDEX. The
  // table argument must reflect the current state, since the columns and the test for a second
  // primary key are read from it; CreateTable therefore fetches it anew for each constraint. The
  // name checks come first, so a refused name leaves no index behind.
  std::optional<SqlError> IndexForConstraint(const TableInfo& table, const ConstraintDefinition& constraint,
                                             int64_t tableId, const std::string& tableName) {
    std::string name = constraint.name;
    if (name.empty())
      name = GeneratedName(constraint.kind == IndexKind::PrimaryKey ? "PK" : "UQ", tableName, "");
    // A constraint's name has to be free in the whole schema, an index's name just within its
    // table, hence the two separate tests below.
    bool isConstraint = constraint.kind == IndexKind::PrimaryKey || constraint.kind == IndexKind::UniqueConstraint;
    if (isConstraint && ObjectExists(name)) return errors::ObjectExists(name);
    SqliteStatement existing(db_, "SELECT 1 FROM " + Meta("__emu_indexes") + " WHERE table_id = ? AND name = ?");
    existing.Bind(1, tableId).Bind(2, name);
    if (existing.Step() == SQLITE_ROW)
      return MakeError(1913, 16, 1,
                       "The operation failed because an index or statistics with name '" + name +
                           "' already exists on table 'dbo." + tableName + "'.");
    if (constraint.kind == IndexKind::PrimaryKey) {
      for (const auto& index : table.indexes)
        if (index.kind == IndexKind::PrimaryKey)
          return MakeError(1779, 16, 0, "Table '" + tableName + "' already has a primary key defined on it.");
    }
    bool unique = constraint.kind != IndexKind::Index;
    // In a unique index other than a primary key's, a column is indexed as coalesce(col, X'00'):
    // SQLite counts NULLs as different from each other, while two X'00' values collide. The result
    // of coalesce does not carry the column's collation, so text gets one stated explicitly.
    // Primary key columns go in bare.
    std::string columns;
    for (size_t k = 0; k < constraint.columns.size(); ++k) {
      const ColumnInfo* column = table.Column(constraint.columns[k]);
      if (!column) return errors::InvalidColumnName(constraint.columns[k]);
      std::string name = QuoteName(column->name);
      // SQL Server's unique indexes take NULL as one value: at most one row may hold it.
      if (unique && constraint.kind != IndexKind::PrimaryKey)
        name = "coalesce(" + name + ", X'00')" + (IsTextType(column->type.type) ? " COLLATE MSSQL" : "");
      columns += (k ? ", " : "") + name;
    }
    // SQLite wants index names unique within a database, SQL Server within a table. With the table
    // in front, IX_Date on Orders and on Invoices become Orders$IX_Date and Invoices$IX_Date.
    std::string sqliteName = tableName + "$" + name;
    // The schema prefix belongs on the index name; SQLite's grammar takes no prefix on the table
    // after ON and looks for it in the index's own database.
    if (auto error = Exec(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + schema_ + QuoteName(sqliteName) +
                          " ON " + QuoteName(tableName) + " (" + columns + ")" +
                          (constraint.filter.empty() ? "" : " WHERE " + constraint.filter))) {
      // SQLite builds the index over the rows already present and fails when it meets a duplicate.
      // That failure gets SQL Server's number 1505; other errors are returned unchanged.
      if (error->message.find("UNIQUE constraint failed") != std::string::npos)
        return MakeError(1505, 16, 1,
                         "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the "
                         "object name 'dbo." + tableName + "' and the index name '" + name + "'.");
      return error;
    }
    SqliteStatement count(db_, "SELECT count(*) FROM " + Meta("__emu_indexes") + " WHERE table_id = ?");
    count.Bind(1, tableId);
    count.Step();
    int64_t indexId = count.Int(0) + 1;
    if (constraint.kind == IndexKind::PrimaryKey) indexId = 1;
    else if (indexId == 1) indexId = 2;
    SqliteStatement insert(db_, "INSERT INTO " + Meta("__emu_indexes") + " VALUES (?, ?, ?, ?, ?)");
    insert.Bind(1, tableId).Bind(2, name).Bind(3, indexId).Bind(4, IndexKindCode(constraint.kind)).Bind(5, sqliteName);
    if (insert.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db_));
    // Writes one row per key column with a position counted from 1, which preserves the key order.
    // The column lookup needs no null test here, because the loop that built the key list has
    // already returned on an unknown name.
    SqliteStatement column(db_, "INSERT INTO " + Meta("__emu_index_columns") + " VALUES (?, ?, ?, ?)");
    for (size_t k = 0; k < constraint.columns.size(); ++k) {
      column.Bind(1, tableId).Bind(2, name).Bind(3, static_cast<int64_t>(k + 1))
          .Bind(4, table.Column(constraint.columns[k])->name);
      if (column.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db_));
      column.Reset();
    }
    // A constraint becomes an object of its own with the table as its parent; plain and unique
    // indexes get no such entry.
    if (isConstraint)
      return RegisterObject(c_.catalog.AllocateObjectId(), name,
                            constraint.kind == IndexKind::PrimaryKey ? "PK" : "UQ", tableId);
    return std::nullopt;
  }

  // One column definition; inline PRIMARY KEY / UNIQUE constraints are added to `constraints`.
  std::optional<SqlError> Column(ColumnDefinition& column, std::vector<ConstraintDefinition>& constraints) {
    // Reads the name and type, then the attributes in whatever order they come, and stops in front
    // of the comma or closing parenthesis, which the caller consumes. It writes nothing to the
    // database, so the parse-only pass can run it too.
    if (AtEnd() || !t_[at_].IsName()) return Syntax();
    column.name = t_[at_++].text;
    size_t typeAt = at_;
    auto type = ParseTypeTokens(t_, at_, end_);
    if (!type) {
      if (typeAt < end_)
        return MakeError(2715, 16, 6,
                         "Column, parameter, or variable #1: Cannot find data type " + t_[typeAt].text + ".");
      return Syntax();
    }
    column.type = *type;
    // A column allows NULL until NOT NULL, IDENTITY or PRIMARY KEY says otherwise.
    column.type.nullable = true;
    // Holds the name from CONSTRAINT x for the clause right after it; the continue in that branch
    // gets past the clear() at the end of the loop. In CONSTRAINT PK_T PRIMARY KEY UNIQUE the key
    // is named PK_T, and UNIQUE gets a generated name later.
    std::string constraintName;
    while (!AtEnd() && !t_[at_].IsSymbol(",") && !t_[at_].IsSymbol(")")) {
      if (Accept("NOT")) {
        if (!Accept("NULL")) return Syntax();
        column.type.nullable = false;
      } else if (Accept("NULL")) {
        column.type.nullable = true;
      } else if (Accept("CONSTRAINT")) {
        if (AtEnd() || !t_[at_].IsName()) return Syntax();
        constraintName = t_[at_++].text;
        continue;
      } else if (Accept("IDENTITY")) {
        column.identity = true;
        column.type.nullable = false;
        if (AcceptSymbol("(")) {
          if (AtEnd() || t_[at_].kind != TokenKind::Number) return Syntax();
          column.seed = std::stoll(t_[at_++].text);
          if (!AcceptSymbol(",") || AtEnd() || t_[at_].kind != TokenKind::Number) return Syntax();
          column.increment = std::stoll(t_[at_++].text);
          if (!AcceptSymbol(")")) return Syntax();
        }
      } else if (Accept("DEFAULT")) {
        // Finds where the default ends before translating it. A parenthesised form runs to its
        // matching parenthesis; otherwise it is an optional sign, one token and an optional
        // argument list, so -1 spans two tokens and getdate() three.
        size_t start = at_;
        size_t stop = at_;
        if (!AtEnd() && t_[at_].IsSymbol("(")) {
          stop = MatchingParen(at_) + 1;
        } else {
          if (!AtEnd() && (t_[at_].IsSymbol("-") || t_[at_].IsSymbol("+"))) ++stop;
          ++stop;
          if (stop < end_ && t_[stop].IsSymbol("(")) stop = MatchingParen(stop) + 1;
        }
        std::string expression;
        if (auto error = TranslateExpression(c_, t_, start, stop, expression)) return error;
        column.defaultExpression = expression;
        column.defaultName = constraintName;
        // Rebuilds the T-SQL text from the tokens. String tokens are quoted again and regain their
        // N prefix. The result is then wrapped in parentheses unless it begins with one: -1 is
        // stored as (-1), while (0) stays (0).
        for (size_t k = start; k < stop; ++k) {
          const Token& token = t_[k];
          column.defaultDefinition += token.kind == TokenKind::String ? (token.national ? "N" : "") + QuoteText(token.text) : token.text;
        }
        if (column.defaultDefinition.front() != '(') column.defaultDefinition = "(" + column.defaultDefinition + ")";
        at_ = stop;
      } else if (Accept("PRIMARY")) {
        if (!Accept("KEY")) return Syntax();
        Accept("CLUSTERED") || Accept("NONCLUSTERED");
        constraints.push_back({constraintName, IndexKind::PrimaryKey, {column.name}, {}});
        column.type.nullable = false;
        SkipStorageOptions();
      } else if (Accept("UNIQUE")) {
        Accept("CLUSTERED") || Accept("NONCLUSTERED");
        constraints.push_back({constraintName, IndexKind::UniqueConstraint, {column.name}, {}});
        SkipStorageOptions();
      } else if (Accept("COLLATE")) {
        if (AtEnd()) return Syntax();
        const std::string& collation = t_[at_++].text;
        if (!IsCollationName(collation)) return errors::InvalidCollation(collation);
        // Case sensitivity is the one property of the collation that is kept; SqliteColumn chooses
        // the SQLite collation by it.
        column.caseSensitive = IsCaseSensitiveCollation(collation);
      } else if (Accept("CHECK") || Accept("REFERENCES") || Accept("FOREIGN")) {
        // Checks and foreign keys are not enforced by the emulator.
        while (!AtEnd() && !t_[at_].IsSymbol(",") && !t_[at_].IsSymbol(")")) {
          // Jumps over the whole list, so that the comma in CHECK (a IN (1, 2)) does not end the
          // clause.
          if (t_[at_].IsSymbol("(")) at_ = MatchingParen(at_);
          ++at_;
        }
      } else if (Accept("ROWGUIDCOL") || Accept("SPARSE") || Accept("PERSISTED")) {
      } else {
        return Syntax();
      }
      constraintName.clear();
    }
    return std::nullopt;
  }

  // Leaves out DEFAULT and IDENTITY, which RecordColumnExtras stores in internal tables. A
  // declaration nvarchar(max) turns into nvarchar(-1), and datetime2(7) into datetime2 text(7); a
  // plain datetime has no parenthesis, so min() picks the end of the string and gives datetime
  // text.
  std::string SqliteColumn(const ColumnDefinition& column) const {
    std::string declaration = TypeDeclaration(column.type);
    // SQLite reads only numbers inside a type's parentheses.
    if (size_t max = declaration.find("(max)"); max != std::string::npos) declaration.replace(max, 5, "(-1)");
    // Date and time columns need text affinity: SQLite would turn '20240105' into a number.
    if (IsDateTimeType(column.type.type)) declaration.insert(std::min(declaration.find('('), declaration.size()), " text");
    std::string out = QuoteName(column.name) + " " + declaration;
    if (IsTextType(column.type.type)) out += column.caseSensitive ? " COLLATE BINARY" : " COLLATE MSSQL";
    if (IsDateTimeType(column.type.type)) out += " COLLATE EMUDATE";
    if (!column.type.nullable) out += " NOT NULL";
    return out;
  }

  // Stores what SqliteColumn leaves out, once the table or column exists in SQLite. A default is
  // registered as an object under the table, with a generated DF name if it has none. ADD
  // CONSTRAINT ... DEFAULT comes through here too, with a definition that has just the column name
  // and the default fields set.
  std::optional<SqlError> RecordColumnExtras(const ColumnDefinition& column, int64_t tableId,
                                             const std::string& tableName) {
    if (!column.defaultExpression.empty()) {
      std::string name = column.defaultName.empty() ? GeneratedName("DF", tableName, column.name) : column.defaultName;
      if (ObjectExists(name)) return errors::ObjectExists(name);
      int64_t objectId = c_.catalog.AllocateObjectId();
      SqliteStatement insert(db_, "INSERT INTO " + Meta("__emu_defaults") + " VALUES (?, ?, ?, ?, ?, ?)");
      insert.Bind(1, tableId).Bind(2, column.name).Bind(3, name).Bind(4, objectId).Bind(5, column.defaultDefinition)
          .Bind(6, column.defaultExpression);
      if (insert.Step() != SQLITE_DONE) return Internal(sqlite3_errmsg(db_));
      if (auto error = RegisterObject(objectId, name, "D", tableId)) return error;
    }
    if (column.identity) {
      SqliteStatement insert(db_, "INSERT INTO " + Meta("__emu_identity") + " VALUES (?, ?, ?, ?)");
      insert.Bind(1, tableId).Bind(2, column.name).Bind(3, column.seed).Bind(4, column.increment);
      // A failed insert is read as a second identity column, which presumes that __emu_identity
      // accepts one row per table.
      if (insert.Step() != SQLITE_DONE)
        return MakeError(2744, 16, 2, "Multiple identity columns specified for table '" + tableName +
                                          "'. Only one identity column per table is allowed.");
    }
    return std::nullopt;
  }

  // PRIMARY KEY (...), UNIQUE (...), CONSTRAINT x ..., FOREIGN KEY, CHECK, INDEX x (...).
  bool AtTableConstraint() const {
    // Looks ahead without consuming, because TableConstraint reads the same words again. INDEX
    // counts only with a name after it. A leading DEFAULT is not covered here; AlterTable tests
    // for it separately.
    return !AtEnd() && (t_[at_].IsWord("CONSTRAINT") || t_[at_].IsWord("PRIMARY") || t_[at_].IsWord("UNIQUE") ||
                        t_[at_].IsWord("FOREIGN") || t_[at_].IsWord("CHECK") ||
                        (t_[at_].IsWord("INDEX") && at_ + 1 < end_ && t_[at_ + 1].IsName()));
  }

  std::optional<SqlError> TableConstraint(std::vector<ConstraintDefinition>& constraints, bool& isDefault,
                                          std::string& defaultColumn, ColumnDefinition& defaultDefinition) {
    // There are three outcomes: a key or index is appended to constraints; a default sets
    // isDefault along with its column and definition; FOREIGN KEY or CHECK is read past and leaves
    // the outputs untouched.
    ConstraintDefinition constraint;
    if (Accept("CONSTRAINT")) {
      if (AtEnd() || !t_[at_].IsName()) return Syntax();
      constraint.name = t_[at_++].text;
    }
    if (Accept("PRIMARY")) {
      if (!Accept("KEY")) return Syntax();
      constraint.kind = IndexKind::PrimaryKey;
    } else if (Accept("UNIQUE")) {
      constraint.kind = IndexKind::UniqueConstraint;
    } else if (Accept("INDEX")) {
      constraint.name = t_[at_++].text;
      constraint.kind = IndexKind::Index;
    } else if (Accept("DEFAULT")) {
      // ALTER TABLE ... ADD CONSTRAINT DF DEFAULT (x) FOR column
      size_t start = at_;
      // FOR ends the expression. Parenthesised parts are jumped over, so the scan looks at tokens
      // of the outer level.
      while (!AtEnd() && !t_[at_].IsWord("FOR")) {
        if (t_[at_].IsSymbol("(")) at_ = MatchingParen(at_);
        ++at_;
      }
      if (!Accept("FOR") || AtEnd()) return Syntax();
      std::string expression;
      // at_ is already past FOR, so at_ - 1 is FOR itself and the range ends just before it: in
      // DEFAULT 0 FOR Qty it covers the single token 0.
      if (auto error = TranslateExpression(c_, t_, start, at_ - 1, expression)) return error;
      defaultColumn = t_[at_++].text;
      defaultDefinition.defaultExpression = expression;
      defaultDefinition.defaultName = constraint.name;
      for (size_t k = start; k + 1 < at_ - 1; ++k) defaultDefinition.defaultDefinition += t_[k].text;
      defaultDefinition.defaultDefinition = "(" + defaultDefinition.defaultDefinition + ")";
      isDefault = true;
      return std::nullopt;
    } else if (Accept("FOREIGN") || Accept("CHECK")) {
      while (!AtEnd() && !t_[at_].IsSymbol(",") && !(t_[at_].IsSymbol(")") )) {
        if (t_[at_].IsSymbol("(")) at_ = MatchingParen(at_);
        ++at_;
      }
      return std::nullopt;
    } else {
      return Syntax();
    }
    Accept("CLUSTERED") || Accept("NONCLUSTERED");
    if (auto error = ColumnList(constraint.columns)) return error;
    SkipStorageOptions();
    constraints.push_back(std::move(constraint));
    return std::nullopt;
  }

  // Parses the entire statement before the first write, so a syntax error changes nothing. The
  // order after that matters: the SQLite table, its object row, the defaults and identity, and
  // last the indexes, which need the table in the catalog.
  std::optional<SqlError> CreateTable() {
    std::string written;
    size_t nameAt = at_;
    auto name = ObjectName(&written);
    if (!name) return Syntax();
    WorkOn(*name);
    // Not tested when parsing alone, as an earlier statement of the batch may yet drop the table.
    // A name with the internal prefix is refused as if it were taken.
    if (!parseOnly_ && (name->rfind(kInternalPrefix, 0) == 0 || ObjectExists(*name) || c_.catalog.Find(*name))) {
      SqlError error = errors::ObjectExists(*name);
      error.line = t_[nameAt].line;
      return error;
    }
    if (!AcceptSymbol("(")) return Syntax();
    std::vector<ColumnDefinition> columns;
    std::vector<ConstraintDefinition> constraints;
    while (!AtEnd() && !t_[at_].IsSymbol(")")) {
      if (AtTableConstraint()) {
        bool isDefault = false;
        std::string ignoredColumn;
        ColumnDefinition ignored;
        if (auto error = TableConstraint(constraints, isDefault, ignoredColumn, ignored)) return error;
      } else {
        ColumnDefinition column;
        if (auto error = Column(column, constraints)) return error;
        for (const auto& other : columns)
          if (EqualsIgnoreCase(other.name, column.name)) return errors::ColumnExists(column.name, *name);
        columns.push_back(std::move(column));
      }
      if (!AcceptSymbol(",")) break;
    }
    if (!AcceptSymbol(")")) return Syntax();
    SkipStorageOptions();
    AcceptSymbol(";");
    if (!AtEnd()) return Syntax();
    if (columns.empty()) return Syntax();
    if (parseOnly_) return std::nullopt;
    // A table-level PRIMARY KEY (Id) may name a column whose own definition says nothing about
    // NULL. It has to become NOT NULL before SqliteColumn writes the declaration, because SQLite's
    // unique index would let NULL repeat.
    for (auto& constraint : constraints) {
      if (constraint.kind != IndexKind::PrimaryKey) continue;
      for (auto& column : columns)
        for (const auto& keyColumn : constraint.columns)
          if (EqualsIgnoreCase(column.name, keyColumn)) column.type.nullable = false;
    }
    std::string sql = "CREATE TABLE " + schema_ + QuoteName(*name) + " (";
    for (size_t k = 0; k < columns.size(); ++k) sql += (k ? ", " : "") + SqliteColumn(columns[k]);
    if (auto error = Exec(sql + ")")) return error;
    int64_t tableId = c_.catalog.AllocateObjectId();
    if (auto error = RegisterObject(tableId, *name, "U", 0)) return error;
    for (const auto& column : columns)
      if (auto error = RecordColumnExtras(column, tableId, *name)) return error;
    c_.catalog.Invalidate();
    for (const auto& constraint : constraints) {
      // Looked up again on each pass, since the catalog is invalidated after each index and the
      // next constraint must see the previous one, for example to refuse a second primary key.
      const TableInfo* table = c_.catalog.Find(*name);
      if (auto error = IndexForConstraint(*table, constraint, tableId, *name)) return error;
      c_.catalog.Invalidate();
    }
    return std::nullopt;
  }

  // Ends in IndexForConstraint, like the constraints do, and passes the table's stored name and id
  // rather than the spelling in the statement.
  std::optional<SqlError> CreateIndex(bool unique) {
    if (AtEnd() || !t_[at_].IsName()) return Syntax();
    std::string indexName = t_[at_++].text;
    if (!Accept("ON")) return Syntax();
    std::string tableName;
    const TableInfo* table = ExistingTable(&tableName);
    if (!table) return error_;
    ConstraintDefinition index{indexName, unique ? IndexKind::UniqueIndex : IndexKind::Index, {}, {}};
    if (auto error = ColumnList(index.columns)) return error;
    if (Accept("INCLUDE")) {
      // Included columns are parsed and dropped: a SQLite index has no such part, and query
      // results do not depend on it.
      std::vector<std::string> included;
      if (auto error = ColumnList(included)) return error;
    }
    if (Accept("WHERE")) {
      // The filter runs up to WITH, ON, a semicolon or the end, and its translation becomes the
      // WHERE clause of a SQLite partial index.
      size_t start = at_;
      while (!AtEnd() && !t_[at_].IsWord("WITH") && !t_[at_].IsWord("ON") && !t_[at_].IsSymbol(";")) ++at_;
      if (auto error = TranslateExpression(c_, t_, start, at_, index.filter)) return error;
    }
    SkipStorageOptions();
    if (parseOnly_) return std::nullopt;
    return IndexForConstraint(*table, index, table->objectId, table->name);
  }

  std::optional<SqlError> DropTable() {
    bool ifExists = false;
    if (Accept("IF")) {
      if (!Accept("EXISTS")) return Syntax();
      ifExists = true;
    }
    do {
      std::string written;
      auto name = ObjectName(&written);
      if (!name) return Syntax();
      // In a do-while loop, continue goes to the comma test, so passing over one name still moves
      // on to the next in the list.
      if (parseOnly_) continue;
      const TableInfo* table = name->rfind(kInternalPrefix, 0) == 0 ? nullptr : c_.catalog.Find(*name);
      if (!table) {
        // Without IF EXISTS the first unknown name ends the statement, and the tables listed
        // before it are already dropped.
        if (ifExists) continue;
        return errors::CannotDropTable(written);
      }
      WorkOn(table->name);
      int64_t id = table->objectId;
      std::string sqliteName = table->name;
      std::string error = DropChangeTrackingOf(db_, id);
      if (!error.empty()) return Internal(error);
      // SQLite removes the table's indexes and triggers with it, but the records have to be
      // deleted by hand. The test on parent_object_id catches the table's constraints and
      // defaults.
      if (auto dropError = Exec("DROP TABLE " + QuoteName(sqliteName) + ";" +
                                fmt::format("DELETE FROM {1}__emu_objects WHERE object_id = {0} OR parent_object_id = {0};"
                                            "DELETE FROM {1}__emu_indexes WHERE table_id = {0};"
                                            "DELETE FROM {1}__emu_index_columns WHERE table_id = {0};"
                                            "DELETE FROM {1}__emu_defaults WHERE table_id = {0};"
                                            "DELETE FROM {1}__emu_identity WHERE table_id = {0};",
                                            id, schema_)))
        return dropError;
      c_.catalog.Invalidate();
    } while (AcceptSymbol(","));
    return AtEnd() ? std::nullopt : std::optional<SqlError>(Syntax());
  }

  // Reads both spellings: DROP INDEX IX ON dbo.T, and DROP INDEX dbo.T.IX, where the last part is
  // the index and the one before it the table.
  std::optional<SqlError> DropIndex() {
    std::string indexName, tableName;
    std::vector<std::string> parts;
    while (!AtEnd() && t_[at_].IsName()) {
      parts.push_back(t_[at_++].text);
      if (!AcceptSymbol(".")) break;
    }
    if (parts.empty()) return Syntax();
    if (Accept("ON")) {
      indexName = parts.back();
      auto name = ObjectName();
      if (!name) return Syntax();
      tableName = *name;
    } else if (parts.size() >= 2) {
      indexName = parts.back();
      tableName = parts[parts.size() - 2];
    } else {
      return Syntax();
    }
    if (parseOnly_) return std::nullopt;
    const TableInfo* table = c_.catalog.Find(tableName);
    const IndexInfo* index = nullptr;
    if (table) WorkOn(table->name);
    if (table)
      for (const auto& candidate : table->indexes)
        if (EqualsIgnoreCase(candidate.name, indexName)) index = &candidate;
    if (!index)
      return MakeError(3701, 11, 7,
                       "Cannot drop the index '" + tableName + "." + indexName +
                           "', because it does not exist or you do not have permission.");
    // An index behind a constraint has to be removed through ALTER TABLE DROP CONSTRAINT, which
    // reaches the same DropIndexRecords.
    if (index->kind == IndexKind::PrimaryKey || index->kind == IndexKind::UniqueConstraint)
      return MakeError(3723, 16, 4,
                       "An explicit DROP INDEX is not allowed on index '" + tableName + "." + indexName +
                           "'. It is being used for " +
                           (index->kind == IndexKind::PrimaryKey ? "PRIMARY KEY" : "UNIQUE KEY") +
                           " constraint enforcement.");
    return DropIndexRecords(*table, *index);
  }

  // Shared by DropIndex and DropConstraint; schema_ must be set by then. SQLite knows the index by
  // its table$index name, the records by the plain one. The delete on __emu_objects concerns
  // constraints, as other indexes are not registered there.
  std::optional<SqlError> DropIndexRecords(const TableInfo& table, const IndexInfo& index) {
    return Exec("DROP INDEX " + schema_ + QuoteName(index.sqliteName) + ";" +
                fmt::format("DELETE FROM {2}__emu_indexes WHERE table_id = {0} AND name = {1};"
                            "DELETE FROM {2}__emu_index_columns WHERE table_id = {0} AND index_name = {1};"
                            "DELETE FROM {2}__emu_objects WHERE parent_object_id = {0} AND name = {1};",
                            table.objectId, QuoteText(index.name), schema_));
  }

  std::optional<SqlError> AlterTable() {
    std::string tableName;
    const TableInfo* table = ExistingTable(&tableName);
    if (!table) return error_;
    // This is a copy because the ADD branch invalidates the catalog, after which the pointer must
    // not be relied on.
    TableInfo current = *table;
    if (Accept("ENABLE")) {
      if (!Accept("CHANGE_TRACKING")) return Syntax();
      bool trackColumns = false;
      if (Accept("WITH")) {
        if (!AcceptSymbol("(") || !Accept("TRACK_COLUMNS_UPDATED") || !AcceptSymbol("=")) return Syntax();
        trackColumns = Accept("ON");
        if (!trackColumns && !Accept("OFF")) return Syntax();
        if (!AcceptSymbol(")")) return Syntax();
      }
      if (parseOnly_) return std::nullopt;
      return EnableChangeTracking(db_, current, trackColumns, c_.databaseName);
    }
    if (Accept("DISABLE")) {
      if (!Accept("CHANGE_TRACKING")) return Syntax();
      if (parseOnly_) return std::nullopt;
      return DisableChangeTracking(db_, current);
    }
    if (Accept("ADD")) {
      do {
        // Fetched anew for each item, so that ADD a int, a int finds the first a when it reaches
        // the second and reports it as existing. When parsing alone it stays null, and the code
        // below leaves before using it.
        const TableInfo* fresh = nullptr;
        if (!parseOnly_) {
          c_.catalog.Invalidate();
          fresh = c_.catalog.Find(current.name);
        }
        if (AtTableConstraint() || (!AtEnd() && t_[at_].IsWord("DEFAULT"))) {
          std::vector<ConstraintDefinition> constraints;
          bool isDefault = false;
          std::string defaultColumn;
          ColumnDefinition defaultDefinition;
          if (auto error = TableConstraint(constraints, isDefault, defaultColumn, defaultDefinition)) return error;
          if (parseOnly_) continue;
          if (isDefault) {
            const ColumnInfo* column = fresh->Column(defaultColumn);
            if (!column) return errors::InvalidColumnName(defaultColumn);
            if (!column->defaultName.empty())
              return MakeError(1781, 16, 1, "Column already has a DEFAULT bound to it.");
            defaultDefinition.name = column->name;
            if (auto error = RecordColumnExtras(defaultDefinition, fresh->objectId, fresh->name)) return error;
          }
          for (const auto& constraint : constraints)
            if (auto error = IndexForConstraint(*fresh, constraint, fresh->objectId, fresh->name)) return error;
          continue;
        }
        ColumnDefinition column;
        std::vector<ConstraintDefinition> constraints;
        if (auto error = Column(column, constraints)) return error;
        if (parseOnly_) continue;
        if (fresh->Column(column.name)) return errors::ColumnExists(column.name, fresh->name);
        if (auto error = AddColumn(*fresh, column)) return error;
        c_.catalog.Invalidate();
        for (const auto& constraint : constraints)
          if (auto error = IndexForConstraint(*c_.catalog.Find(current.name), constraint, fresh->objectId, current.name))
            return error;
      } while (AcceptSymbol(","));
      return AtEnd() ? std::nullopt : std::optional<SqlError>(Syntax());
    }
    if (Accept("DROP")) {
      if (Accept("CONSTRAINT")) {
        do {
          if (AtEnd() || !t_[at_].IsName()) return Syntax();
          std::string name = t_[at_++].text;
          if (parseOnly_) continue;
          if (auto error = DropConstraint(current, name)) return error;
        } while (AcceptSymbol(","));
        return std::nullopt;
      }
      Accept("COLUMN");
      // COLUMN may be repeated or left out after a comma, as in DROP COLUMN a, COLUMN b; the ||
      // true keeps the loop going either way.
      do {
        if (AtEnd() || !t_[at_].IsName()) return Syntax();
        std::string name = t_[at_++].text;
        if (parseOnly_) continue;
        if (auto error = DropColumn(current, name)) return error;
      } while (AcceptSymbol(",") && (Accept("COLUMN") || true));
      return std::nullopt;
    }
    if (Accept("ALTER")) {
      if (!Accept("COLUMN")) return Syntax();
      ColumnDefinition column;
      std::vector<ConstraintDefinition> constraints;
      if (auto error = Column(column, constraints)) return error;
      // ALTER COLUMN may change type, collation and nullability. Column() accepts more than that,
      // so keys, defaults and identity are refused here.
      if (!constraints.empty() || !column.defaultExpression.empty() || column.identity) return Syntax();
      if (parseOnly_) return std::nullopt;
      return AlterColumn(current, column);
    }
    if (Accept("SET")) return std::nullopt;  // LOCK_ESCALATION and similar storage settings
    return Syntax();
  }

  // SQLite adds a NOT NULL column only together with a non-null default, so one is supplied here.
  // A nullable column gets none: its existing rows hold NULL, and a default, if given, is recorded
  // for later inserts.
  std::optional<SqlError> AddColumn(const TableInfo& table, const ColumnDefinition& column) {
    std::string sql = "ALTER TABLE " + schema_ + QuoteName(table.name) + " ADD COLUMN " + SqliteColumn(column);
    SqliteStatement rows(db_, "SELECT EXISTS (SELECT 1 FROM " + QuoteName(table.name) + ")");
    bool hasRows = rows.Step() == SQLITE_ROW && rows.Int(0) != 0;
    if (!column.type.nullable) {
      std::string fill;
      if (!column.defaultExpression.empty()) {
        // Existing rows of a NOT NULL column take the default's value now.
        std::string coerced = "emu_coerce(" + column.defaultExpression + ", '" + EncodeType(column.type) + "', " +
                              QuoteText(QualifiedTableName(c_.databaseName, table.name)) + ", " + QuoteText(column.name) + ")";
        // Evaluates the default once and lets quote() turn the result into a literal, since SQLite
        // does not take an expression as the default of a column added to a table with rows. With
        // DEFAULT getdate() the existing rows therefore share one timestamp.
        SqliteStatement value(db_, "SELECT quote(" + coerced + ")");
        if (value.Step() != SQLITE_ROW) {
          if (auto error = DecodeFunctionError(sqlite3_errmsg(db_))) return error;
          return Internal(sqlite3_errmsg(db_));
        }
        fill = value.Text(0);
      } else if (hasRows && !column.identity) {
        return MakeError(4901, 16, 1,
                         "ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT "
                         "definition specified, or the column being added is an identity or timestamp column, or "
                         "alternatively if none of the previous conditions are satisfied the table must be empty to "
                         "allow addition of this column. Column '" + column.name +
                             "' cannot be added to non-empty table '" + table.name +
                             "' because it does not satisfy these conditions.");
      } else {
        fill = IsTextType(column.type.type) ? "''" : "0";  // never used: inserts always name the column
      }
      sql += " DEFAULT " + fill;
    }
    if (auto error = Exec(sql)) return error;
    if (column.identity && hasRows) {
      // Numbers the existing rows by their rowid: with seed 100 and increment 10, rowids 1, 2 and
      // 3 get 100, 110 and 120.
      if (auto error = Exec("UPDATE " + QuoteName(table.name) + " SET " + QuoteName(column.name) + " = " +
                            std::to_string(column.seed) + " + (rowid - 1) * " + std::to_string(column.increment)))
        return error;
    }
    return RecordColumnExtras(column, table.objectId, table.name);
  }

  // SQLite cannot change a column's type: the table is rebuilt with the new declaration, its
  // rows converted as SQL Server converts them, and its indexes and triggers made again.
  std::optional<SqlError> AlterColumn(const TableInfo& table, ColumnDefinition column) {
    const ColumnInfo* existing = table.Column(column.name);
    if (!existing)
      return MakeError(4924, 16, 1, "ALTER TABLE ALTER COLUMN failed because column '" + column.name +
                                        "' does not exist in table '" + table.name + "'.");
    // Takes the table's spelling, so that ALTER COLUMN name does not rename a column stored as
    // Name.
    column.name = existing->name;
    // A column that is an index key cannot be altered until that index is dropped. The message
    // speaks of an index for plain and unique ones and of an object for constraints.
    for (const auto& index : table.indexes)
      for (const auto& indexed : index.columns)
        if (EqualsIgnoreCase(indexed, column.name))
          return MakeError(5074, 16, 1,
                           std::string(index.kind == IndexKind::Index || index.kind == IndexKind::UniqueIndex
                                           ? "The index '"
                                           : "The object '") +
                               index.name + "' is dependent on column '" + column.name + "'.");
    std::string qualified = QualifiedTableName(c_.databaseName, table.name);
    // Tested before the rebuild, so that rows holding NULL give SQL Server's error rather than
    // SQLite's.
    if (!column.type.nullable) {
      SqliteStatement nulls(db_, "SELECT EXISTS (SELECT 1 FROM " + QuoteName(table.name) + " WHERE " +
                                     QuoteName(column.name) + " IS NULL)");
      if (nulls.Step() == SQLITE_ROW && nulls.Int(0) != 0)
        return errors::NullNotAllowed(column.name, qualified, "UPDATE");
    }
    // Saved before the rebuild because DROP TABLE takes the indexes and triggers with it. Indexes
    // that SQLite makes by itself have a NULL sql and cannot be replayed.
    std::vector<std::string> kept;
    SqliteStatement schema(db_, "SELECT sql FROM " + Meta("sqlite_schema") + " WHERE tbl_name = ? AND type IN ('index', 'trigger') "
                                "AND sql IS NOT NULL");
    schema.Bind(1, table.name);
    while (schema.Step() == SQLITE_ROW) kept.push_back(schema.Text(0));
    // CreateTable refuses names with this prefix, so the temporary table does not clash with one
    // made there.
    const std::string rebuilt = std::string(kInternalPrefix) + "rebuild";
    std::string definitions, names, values;
    for (const auto& other : table.columns) {
      std::string name = QuoteName(other.name);
      names += (names.empty() ? "" : ", ") + name;
      // Compares addresses, not names, so existing has to point into table.columns. This column
      // gets the new declaration and has its values passed through emu_coerce; the others are
      // copied as they are.
      if (&other == existing) {
        definitions += (definitions.empty() ? "" : ", ") + SqliteColumn(column);
        values += std::string(values.empty() ? "" : ", ") + "emu_coerce(" + name + ", '" + EncodeType(column.type) +
                  "', " + QuoteText(qualified) + ", " + QuoteText(column.name) + ")";
        continue;
      }
      const char* collation = nullptr;
      // The stored declaration lacks the collation, so it is read from SQLite. Without it a text
      // column would fall back to binary comparison after the rebuild.
      sqlite3_table_column_metadata(db_, nullptr, table.name.c_str(), other.name.c_str(), nullptr, &collation, nullptr,
                                    nullptr, nullptr);
      definitions += (definitions.empty() ? "" : ", ") + name + " " + other.declaration;
      if (collation && (IsTextType(other.type.type) || IsDateTimeType(other.type.type)))
        definitions += std::string(" COLLATE ") + collation;
      if (!other.type.nullable) definitions += " NOT NULL";
      values += (values.empty() ? "" : ", ") + name;
    }
    // The order matters: the rows are copied before the old table goes, and the rename waits until
    // the name is free. The table keeps its name and object id, so its internal records still
    // match.
    std::string sql = "CREATE TABLE " + schema_ + QuoteName(rebuilt) + " (" + definitions + ");" + "INSERT INTO " +
                      schema_ + QuoteName(rebuilt) + " (" + names + ") SELECT " + values + " FROM " + schema_ + QuoteName(table.name) +
                      ";" + "DROP TABLE " + schema_ + QuoteName(table.name) + ";" + "ALTER TABLE " + schema_ + QuoteName(rebuilt) +
                      " RENAME TO " + QuoteName(table.name) + ";";
    // The saved texts run after the rename, when the table has its old name again. "INDEX " is six
    // characters long, so inserting at index + 6 puts the prefix right before the index name, as
    // in CREATE INDEX tempdb.name ON.
    for (std::string statement : kept) {
      // SQLite keeps "CREATE INDEX name ON table": unqualified, the index would go to main.
      if (size_t index = statement.find("INDEX "); !schema_.empty() && index != std::string::npos)
        statement.insert(index + 6, schema_);
      sql += statement + ";";
    }
    return Exec(sql);
  }

  // Searches the key constraints first, then the defaults. Dropping a default deletes its records
  // and leaves the SQLite column untouched. Plain and unique indexes do not count as constraints
  // here.
  std::optional<SqlError> DropConstraint(const TableInfo& table, const std::string& name) {
    for (const auto& index : table.indexes)
      if (EqualsIgnoreCase(index.name, name) && index.kind != IndexKind::Index && index.kind != IndexKind::UniqueIndex) {
        if (index.kind == IndexKind::PrimaryKey && table.changeTracked)
          return MakeError(4998, 16, 1,
                           "Change tracking is enabled on table '" + table.name +
                               "'. Disable change tracking before dropping the primary key.");
        return DropIndexRecords(table, index);
      }
    for (const auto& column : table.columns)
      if (EqualsIgnoreCase(column.defaultName, name))
        return Exec(fmt::format("DELETE FROM {2}__emu_defaults WHERE table_id = {0} AND name = {1};"
                                "DELETE FROM {2}__emu_objects WHERE parent_object_id = {0} AND name = {1};",
                                table.objectId, QuoteText(column.defaultName), schema_));
    return MakeError(3728, 16, 1, "'" + name + "' is not a constraint.");
  }

  std::optional<SqlError> DropColumn(const TableInfo& table, const std::string& name) {
    const ColumnInfo* column = table.Column(name);
    if (!column)
      return MakeError(4924, 16, 1, "ALTER TABLE DROP COLUMN failed because column '" + name +
                                        "' does not exist in table '" + table.name + "'.");
    // A default or an index on the column blocks the drop; if there are both, the message names
    // the index. With defaults ruled out this way, the identity record is what remains to delete
    // afterwards.
    std::string dependent = column->defaultName;
    for (const auto& index : table.indexes)
      for (const auto& indexColumn : index.columns)
        if (EqualsIgnoreCase(indexColumn, name)) dependent = index.name;
    if (!dependent.empty()) {
      SqlError error = MakeError(5074, 16, 1, "The object '" + dependent + "' is dependent on column '" + name + "'.");
      return error;
    }
    if (auto error = Exec("ALTER TABLE " + schema_ + QuoteName(table.name) + " DROP COLUMN " + QuoteName(column->name)))
      return error;
    return Exec(fmt::format("DELETE FROM {2}__emu_identity WHERE table_id = {0} AND column_name = {1};", table.objectId,
                            QuoteText(column->name), schema_));
  }

  std::optional<SqlError> AlterDatabase() {
    if (AtEnd()) return Syntax();
    std::string name = t_[at_].text;
    // Accepts CURRENT or the name of the database in the context. The comparison waits for
    // execution, so parsing alone does not report a wrong name.
    if (!parseOnly_ && !t_[at_].IsWord("CURRENT") && !EqualsIgnoreCase(name, c_.databaseName))
      return errors::DatabaseMissing(name);
    ++at_;
    if (!Accept("SET")) return Syntax();
    if (!Accept("CHANGE_TRACKING")) return std::nullopt;  // other database options are accepted and ignored
    if (!AcceptSymbol("=")) return Syntax();
    if (Accept("OFF")) return parseOnly_ ? std::nullopt : SetDatabaseChangeTracking(db_, false, 2, true, c_.databaseName);
    if (!Accept("ON")) return Syntax();
    // These values apply to a bare ON: two days of retention with automatic cleanup. The
    // parenthesised list may override one or both.
    int64_t retentionDays = 2;
    bool autoCleanup = true;
    if (AcceptSymbol("(")) {
      while (!AtEnd() && !t_[at_].IsSymbol(")")) {
        if (Accept("CHANGE_RETENTION")) {
          if (!AcceptSymbol("=") || AtEnd() || t_[at_].kind != TokenKind::Number) return Syntax();
          retentionDays = std::stoll(t_[at_++].text);
          if (Accept("HOURS") || Accept("MINUTES")) retentionDays = std::max<int64_t>(1, retentionDays / 24);
          else Accept("DAYS");
        } else if (Accept("AUTO_CLEANUP")) {
          if (!AcceptSymbol("=")) return Syntax();
          autoCleanup = Accept("ON");
          if (!autoCleanup && !Accept("OFF")) return Syntax();
        } else {
          return Syntax();
        }
        AcceptSymbol(",");
      }
      if (!AcceptSymbol(")")) return Syntax();
    }
    if (parseOnly_) return std::nullopt;
    return SetDatabaseChangeTracking(db_, true, retentionDays, autoCleanup, c_.databaseName);
  }

  // The context and tokens below are held by reference, so they must outlive this object.
  sqlite3* db_;
  const TranslationContext& c_;
  const std::vector<Token>& t_;
  // at_ is the next token to read and end_ the first one beyond the statement. The vector may hold
  // more than this statement, so end_ and not its size is the limit.
  size_t at_ = 0, end_ = 0;
  // Filled by ExistingTable when it returns nullptr.
  std::optional<SqlError> error_;
  std::string schema_;  // where the statement's table lives: "" or "tempdb."
  bool parseOnly_;
  TableInfo unknownTable_;  // parse only: a table the catalog does not hold yet
};

}  // namespace

// Judges by the first word alone, so CREATE VIEW counts as well and then ends in the syntax error
// from Statement.
bool IsSchemaStatement(const Token& first) {
  return first.IsWord("CREATE") || first.IsWord("ALTER") || first.IsWord("DROP") || first.IsWord("TRUNCATE");
}

// Builds a new SchemaStatement for each call, because the cursor, the prefix and error_ belong to
// one statement.
std::optional<SqlError> ExecuteSchemaStatement(sqlite3* db, const TranslationContext& context,
                                               const std::vector<Token>& tokens, size_t begin, size_t end) {
  SchemaStatement statement(db, context, tokens, false);
  return statement.Run(begin, end);
}

// Missing tables and taken names go unreported here, as earlier statements of the batch may change
// them. Unknown types, unknown collations and a column repeated within CREATE TABLE are reported
// already.
std::optional<SqlError> CheckSchemaStatement(const TranslationContext& context, const std::vector<Token>& tokens,
                                             size_t begin, size_t end) {
  SchemaStatement statement(nullptr, context, tokens, true);
  return statement.Run(begin, end);
}

}  // namespace emu
