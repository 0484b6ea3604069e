/*
 * Builds the engine's errors with SQL Server's numbers, severities and message texts, and sorts
 * them by number. The makers all go through MakeError, and the predicates at the end look only at
 * the number, never at the text or severity. A number therefore decides how an error is classed:
 * changing one in a maker, or adding a maker, means checking the predicates' lists as well.
 */
#include "sql_error.h"

#include <fmt/format.h>

namespace emu {

// Severity comes before state here, while SqlError declares state before severity; both are ints,
// so a swapped pair compiles unnoticed. The line field keeps its default of 1.
SqlError MakeError(int number, int severity, int state, std::string message) {
  SqlError error;
  error.number = number;
  error.severity = severity;
  error.state = state;
  error.message = std::move(message);
  return error;
}

namespace errors {

// The views need to live only for the call, because formatting copies them into the message.
// Braces inside a name are printed as they stand, since the name is an argument and not the format
// string.
SqlError IncorrectSyntax(std::string_view near) {
  return MakeError(102, 15, 1, fmt::format("Incorrect syntax near '{}'.", near));
}
// Shares number 102 with IncorrectSyntax, so IsSyntaxError accepts both.
SqlError IncorrectSyntaxAtEnd() {
  return MakeError(102, 15, 1, "Incorrect syntax near the end of the statement.");
}
// A compile error but not a binding error: 208 is in IsCompileError's list and absent from
// IsBindingError, unlike the column errors 207, 209 and 4104.
SqlError InvalidObjectName(std::string_view name) {
  return MakeError(208, 16, 1, fmt::format("Invalid object name '{}'.", name));
}
SqlError InvalidColumnName(std::string_view name) {
  return MakeError(207, 16, 1, fmt::format("Invalid column name '{}'.", name));
}
SqlError UnboundIdentifier(std::string_view name) {
  return MakeError(4104, 16, 1, fmt::format("The multi-part identifier \"{}\" could not be bound.", name));
}
SqlError UnknownFunction(std::string_view name) {
  return MakeError(195, 15, 10, fmt::format("'{}' is not a recognized built-in function name.", name));
}
// The message adds the dbo. prefix and the parentheses itself, so callers pass a bare table name
// and a bare key. With true, PK_T, T and 7 it reads: PRIMARY KEY constraint 'PK_T', object
// 'dbo.T', value (7).
SqlError DuplicateKey(bool primaryKey, std::string_view constraint, std::string_view table, std::string_view value) {
  return MakeError(2627, 14, 1,
                   fmt::format("Violation of {} constraint '{}'. Cannot insert duplicate key in object 'dbo.{}'. "
                               "The duplicate key value is ({}).",
                               primaryKey ? "PRIMARY KEY" : "UNIQUE KEY", constraint, table, value));
}
// The table comes before the index here, whereas DuplicateKey takes the constraint before the
// table. All are string views, so the compiler does not catch a mix-up.
SqlError DuplicateIndexRow(std::string_view table, std::string_view index, std::string_view value) {
  return MakeError(2601, 14, 1,
                   fmt::format("Cannot insert duplicate key row in object 'dbo.{}' with unique index '{}'. "
                               "The duplicate key value is ({}).",
                               table, index, value));
}
// The table name is printed exactly as given, so any database or schema prefix must already be in
// it. The verb opens the last sentence: INSERT gives "INSERT fails."
SqlError NullNotAllowed(std::string_view column, std::string_view qualifiedTable, std::string_view verb) {
  return MakeError(515, 16, 2,
                   fmt::format("Cannot insert the value NULL into column '{}', table '{}'; column does not allow "
                               "nulls. {} fails.",
                               column, qualifiedTable, verb));
}
// Number 245 is left out of EndsStatementOnly, so this error ends the batch, whereas
// ArithmeticOverflow (8115) ends only its statement.
SqlError ConversionFailed(std::string_view fromType, std::string_view value, std::string_view toType) {
  return MakeError(245, 16, 1,
                   fmt::format("Conversion failed when converting the {} value '{}' to data type {}.", fromType,
                               value, toType));
}
SqlError DateConversionFailed() {
  return MakeError(241, 16, 1, "Conversion failed when converting date and/or time from character string.");
}
SqlError NumericConversionFailed(std::string_view fromType, std::string_view toType) {
  return MakeError(8114, 16, 5, fmt::format("Error converting data type {} to {}.", fromType, toType));
}
SqlError ArithmeticOverflow(std::string_view toType) {
  return MakeError(8115, 16, 2, fmt::format("Arithmetic overflow error converting expression to data type {}.", toType));
}
SqlError GuidConversionFailed() {
  return MakeError(8169, 16, 2, "Conversion failed when converting from a character string to uniqueidentifier.");
}
// Takes the table before the column, the reverse of NullNotAllowed and ColumnExists.
SqlError Truncated(std::string_view qualifiedTable, std::string_view column, std::string_view value) {
  return MakeError(2628, 16, 1,
                   fmt::format("String or binary data would be truncated in table '{}', column '{}'. Truncated "
                               "value: '{}'.",
                               qualifiedTable, column, value));
}
SqlError ImplicitConversion(std::string_view fromType, std::string_view toType) {
  return MakeError(257, 16, 3,
                   fmt::format("Implicit conversion from data type {} to {} is not allowed. Use the CONVERT function "
                               "to run this query.",
                               fromType, toType));
}
SqlError ObjectExists(std::string_view name) {
  return MakeError(2714, 16, 6, fmt::format("There is already an object named '{}' in the database.", name));
}
SqlError ColumnExists(std::string_view column, std::string_view table) {
  return MakeError(2705, 16, 4,
                   fmt::format("Column names in each table must be unique. Column name '{}' in table '{}' is "
                               "specified more than once.",
                               column, table));
}
SqlError CannotDropTable(std::string_view name) {
  return MakeError(3701, 11, 5,
                   fmt::format("Cannot drop the table '{}', because it does not exist or you do not have permission.",
                               name));
}
SqlError ChangeTrackingNotEnabled(std::string_view table) {
  return MakeError(22105, 16, 1, fmt::format("Change tracking is not enabled on table '{}'.", table));
}
SqlError ChangeTrackingNeedsPrimaryKey(std::string_view table) {
  return MakeError(4997, 16, 1,
                   fmt::format("Cannot enable change tracking on table '{}'. Change tracking requires a primary key "
                               "on the table. Create a primary key on the table before enabling change tracking.",
                               table));
}
SqlError ChangeTrackingDatabaseOff(std::string_view database, std::string_view table) {
  return MakeError(4996, 16, 1,
                   fmt::format("Change tracking must be enabled on database '{}' before it can be enabled on table "
                               "'{}'.",
                               database, table));
}
SqlError ChangeTrackingTablesLeft(std::string_view database) {
  return MakeError(22115, 16, 1,
                   fmt::format("Change tracking is enabled for one or more tables in database '{}'. Disable change "
                               "tracking on each table before disabling it for the database.",
                               database));
}
SqlError AmbiguousColumn(std::string_view name) {
  return MakeError(209, 16, 1, fmt::format("Ambiguous column name '{}'.", name));
}
// Number 109 is for more columns than values, as with three columns and two values;
// ColumnCountMismatch (110) is the opposite case. Both count as compile errors.
SqlError TooFewValues() {
  return MakeError(109, 15, 1,
                   "There are more columns in the INSERT statement than values specified in the VALUES clause. The "
                   "number of values in the VALUES clause must match the number of columns specified in the INSERT "
                   "statement.");
}
SqlError DatabaseMissing(std::string_view name) {
  return MakeError(911, 16, 1,
                   fmt::format("Database '{}' does not exist. Make sure that the name is entered correctly.", name));
}
SqlError CommitWithoutBegin() {
  return MakeError(3902, 16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}
SqlError RollbackWithoutBegin() {
  return MakeError(3903, 16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
}
// Number 1205 is not in EndsStatementOnly, so a deadlock ends the batch, while LockTimeout (1222)
// ends only the statement that waited.
SqlError Deadlock(int64_t processId) {
  return MakeError(1205, 13, 51,
                   fmt::format("Transaction (Process ID {}) was deadlocked on lock resources with another process and "
                               "has been chosen as the deadlock victim. Rerun the transaction.",
                               processId));
}
SqlError LockTimeout() { return MakeError(1222, 16, 45, "Lock request time out period exceeded."); }
SqlError ProcedureMissing(std::string_view name) {
  return MakeError(2812, 16, 62, fmt::format("Could not find stored procedure '{}'.", name));
}
SqlError ParameterUndeclared(std::string_view name) {
  return MakeError(137, 15, 2, fmt::format("Must declare the scalar variable \"{}\".", name));
}
SqlError ColumnCountMismatch() {
  return MakeError(110, 15, 1,
                   "There are fewer columns in the INSERT statement than values specified in the VALUES clause. The "
                   "number of values in the VALUES clause must match the number of columns specified in the INSERT "
                   "statement.");
}
SqlError InvalidCollation(std::string_view name) {
  return MakeError(448, 16, 1, fmt::format("Invalid collation '{}'.", name));
}
SqlError DivideByZero() { return MakeError(8134, 16, 1, "Divide by zero error encountered."); }
// Severity 0 sets this apart from the other makers, which use 11 or higher. Its number is in none
// of the predicates below, so it should not stand in for the error that stopped the statement.
SqlError StatementTerminated() { return MakeError(3621, 0, 0, "The statement has been terminated."); }

// True matches an error kept in StatementResult, after which the batch goes on; false matches one
// that ends the batch. Numbers not listed give false, so a new error ends the batch unless it is
// added here. 547, 8152, 220 and 512 have no named maker above, but an error built directly with
// MakeError is recognised all the same.
bool EndsStatementOnly(const SqlError& error) {
  // Constraint and truncation errors, arithmetic errors under ANSI_WARNINGS ON, a subquery with
  // more than one row. Conversion errors (245 and the like) end the batch, as on SQL Server.
  static constexpr int kNumbers[] = {2627, 2601, 515, 547, 2628, 8152, 8134, 8115, 220, 512, 1222};
  for (int number : kNumbers)
    if (error.number == number) return true;
  return false;
}

bool IsSyntaxError(const SqlError& error) { return error.number == 102 || error.number == 105 || error.number == 156; }

// The names that could not be resolved to one column: unknown (207), unbound with a qualifier
// (4104) or ambiguous (209). All three are also compile errors, so code that treats the two groups
// differently must test this one first.
bool IsBindingError(const SqlError& error) { return error.number == 207 || error.number == 4104 || error.number == 209; }

// Covers unresolved names, undeclared parameters, INSERT count mismatches and bad collations, then
// adds the syntax errors through IsSyntaxError. None of these numbers appears in
// EndsStatementOnly, so an error is never both; keep the two lists disjoint when adding to either.
bool IsCompileError(const SqlError& error) {
  static constexpr int kNumbers[] = {207, 208, 209, 4104, 195, 137, 110, 109, 448};
  for (int number : kNumbers)
    if (error.number == number) return true;
  return IsSyntaxError(error);
}

// Number 40000 is in none of the predicates, so an unsupported feature is neither a syntax nor a
// compile error, and it ends the batch. The argument completes the sentence, so it should read as
// a noun phrase.
SqlError Unsupported(std::string_view what) {
  return MakeError(40000, 16, 1, fmt::format("The emulator does not support {}.", what));
}

}  // namespace errors
}  // namespace emu
