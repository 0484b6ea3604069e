#pragma once
// SQL Server's errors, worded, numbered and graded as SQL Server reports them.
#include <string>
#include <string_view>

#include "engine.h"

namespace emu {

// Takes number, severity and state in that order, as in MakeError(147, 15, 1, ...). All three are
// plain ints, so a mix-up compiles. The mapper calls it directly for errors that have no builder
// below.
SqlError MakeError(int number, int severity, int state, std::string message);

namespace errors {
SqlError IncorrectSyntax(std::string_view near);                       // 102
SqlError IncorrectSyntaxAtEnd();                                        // 102, end of batch
SqlError InvalidObjectName(std::string_view name);                     // 208
SqlError InvalidColumnName(std::string_view name);                     // 207
SqlError UnboundIdentifier(std::string_view name);                     // 4104
SqlError UnknownFunction(std::string_view name);                       // 195
SqlError DuplicateKey(bool primaryKey, std::string_view constraint, std::string_view table,
                      std::string_view value);                         // 2627
SqlError DuplicateIndexRow(std::string_view table, std::string_view index, std::string_view value);  // 2601
SqlError NullNotAllowed(std::string_view column, std::string_view qualifiedTable, std::string_view verb);  // 515
SqlError ConversionFailed(std::string_view fromType, std::string_view value, std::string_view toType);  // 245
SqlError DateConversionFailed();                                       // 241
SqlError NumericConversionFailed(std::string_view fromType, std::string_view toType);  // 8114
SqlError ArithmeticOverflow(std::string_view toType);                  // 8115
SqlError GuidConversionFailed();                                       // 8169
SqlError Truncated(std::string_view qualifiedTable, std::string_view column, std::string_view value);  // 2628
SqlError ImplicitConversion(std::string_view fromType, std::string_view toType);  // 257
SqlError ObjectExists(std::string_view name);                          // 2714
SqlError ColumnExists(std::string_view column, std::string_view table);  // 2705
SqlError CannotDropTable(std::string_view name);                       // 3701
SqlError ChangeTrackingNotEnabled(std::string_view table);             // 22105
SqlError ChangeTrackingNeedsPrimaryKey(std::string_view table);        // 4997
SqlError ChangeTrackingDatabaseOff(std::string_view database, std::string_view table);  // 4996
SqlError ChangeTrackingTablesLeft(std::string_view database);          // 22115
SqlError AmbiguousColumn(std::string_view name);                       // 209
SqlError TooFewValues();                                               // 109
SqlError DatabaseMissing(std::string_view name);                       // 911
SqlError CommitWithoutBegin();                                         // 3902
SqlError RollbackWithoutBegin();                                       // 3903
SqlError Deadlock(int64_t processId);                                  // 1205
SqlError LockTimeout();                                                // 1222
SqlError ProcedureMissing(std::string_view name);                      // 2812
SqlError ParameterUndeclared(std::string_view name);                   // 137
SqlError ColumnCountMismatch();                                        // 110 / 213
SqlError InvalidCollation(std::string_view name);                      // 448
SqlError DivideByZero();                                               // 8134
SqlError StatementTerminated();                                        // 3621, the note after such errors
// Errors that end their statement only; the batch goes on (under SET XACT_ABORT OFF, as clients
// leave it; under ON every run-time error ends the batch and rolls back).
bool EndsStatementOnly(const SqlError& error);
bool IsSyntaxError(const SqlError& error);                             // 102, 105, 156
// A column that is not there, not bound or ambiguous: 207, 4104, 209.
bool IsBindingError(const SqlError& error);
// Errors found while compiling a statement (syntax, unknown names); XACT_ABORT leaves them be.
bool IsCompileError(const SqlError& error);
SqlError Unsupported(std::string_view what);                           // 40000-range, this emulator's own
}  // namespace errors

}  // namespace emu
