/*
 * Splits a script's text into the statements of its Up and Down sections. ParseMigrationScript
 * walks the lines once: commands switch the section or the block mode, other lines collect in a
 * buffer, and a semicolon, a separator line or the end of a block turns the buffer into a
 * statement. The separator is shared by the process under a mutex, so it must be set before the
 * parse that should use it.
 */
#include "migration_script.h"

#include <mutex>
#include <optional>

#include "util/ascii_case.h"

namespace orvik::migration {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kCommandWord = "+migrate";

std::mutex separatorMutex;
std::string separator = "GO";

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(kBlanks, at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(kBlanks, start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// Blanks may follow the semicolon, but "SELECT 1; -- x" does not end a statement.
bool EndsWithSemicolon(std::string_view line) {
  size_t last = line.find_last_not_of(" \t");
  return last != std::string_view::npos && line[last] == ';';
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

std::string_view WithoutLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The words after "+migrate" when the line is a command such as "-- +migrate Up". Editors and
// hands leave blanks around it and change its case; a command missed here would leave its
// section out of the run unnoticed.
std::optional<std::vector<std::string_view>> CommandWords(std::string_view line) {
  std::string_view text = WithoutLeadingBlanks(line);
  if (!text.starts_with("--")) return std::nullopt;
  text = WithoutLeadingBlanks(text.substr(2));
  if (!StartsWithIgnoringAsciiCase(text, kCommandWord)) return std::nullopt;
  text.remove_prefix(kCommandWord.size());
  // The word must end here: "-- +migrateUp" is no command, while a bare "-- +migrate" is one
  // without words.
  if (!text.empty() && kBlanks.find(text.front()) == std::string_view::npos) return std::nullopt;
  return Words(text);
}

}  // namespace

void SetLineSeparator(std::string text) {
  std::lock_guard lock(separatorMutex);
  separator = std::move(text);
}

std::string LineSeparator() {
  std::lock_guard lock(separatorMutex);
  return separator;
}

Result<MigrationScript> ParseMigrationScript(std::string id, std::string_view text) {
  // One copy serves the whole parse, so another thread cannot change the separator halfway
  // through.
  const std::string lineSeparator = LineSeparator();
  MigrationScript script;
  script.id = std::move(id);
  ScriptSection* section = nullptr;
  bool inStatementBlock = false;
  bool statementEnded = false;
  std::string buffer;

  // Needs an open section, since it writes through the pointer. A blank buffer adds nothing, so
  // two separators in a row yield no empty statement.
  auto finishStatement = [&] {
    if (!IsBlank(buffer)) section->statements.push_back(buffer);
    buffer.clear();
  };

  // Windows editors save scripts with a byte-order mark in front of the first marker.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // Scripts written on Windows end their lines with CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (auto words = CommandWords(line)) {
      std::string_view command = words->empty() ? std::string_view() : words->front();
      bool noTransaction = false;
      for (size_t i = 1; i < words->size(); ++i)
        noTransaction = noTransaction || EqualIgnoringAsciiCase((*words)[i], "notransaction");
      bool isUp = EqualIgnoringAsciiCase(command, "Up");
      if (isUp || EqualIgnoringAsciiCase(command, "Down")) {
        if (section != nullptr && !IsBlank(buffer)) break;  // reported below as an unended statement
        section = isUp ? &script.up : &script.down;
        // The latest marker decides: a second Up marker without "notransaction" puts the whole
        // section back into a transaction, while its statements join the earlier ones.
        section->inTransaction = !noTransaction;
      } else if (EqualIgnoringAsciiCase(command, "StatementBegin") && section != nullptr) {
        inStatementBlock = true;
      } else if (EqualIgnoringAsciiCase(command, "StatementEnd") && section != nullptr) {
        statementEnded = inStatementBlock;
        inStatementBlock = false;
      }
      if (statementEnded) {
        finishStatement();
        statementEnded = false;
      }
      continue;
    }
    if (section == nullptr) {
      std::string_view content = WithoutLeadingBlanks(line);
      if (!IsBlank(content) && !content.starts_with("--") && line != lineSeparator) script.textBeforeSections = true;
      continue;
    }
    // Only "-- " at the very start drops a line, inside blocks too; an indented comment stays in
    // the statement text.
    if (line.starts_with("-- ")) continue;

    // The match is exact: with "GO" set, "go" is ordinary text. An empty separator is ruled out,
    // or every empty line would end a statement.
    bool isSeparator = !inStatementBlock && !lineSeparator.empty() && line == lineSeparator;
    if (!isSeparator) {
      buffer.append(line);
      buffer += '\n';
    }
    // Inside a block neither mark ends the statement, so a procedure body with semicolons stays in
    // one piece.
    if (!inStatementBlock && (isSeparator || EndsWithSemicolon(line))) finishStatement();
  }

  if (section == nullptr) return Fail(script.id + ": no '-- +migrate Up' or '-- +migrate Down' marker");
  // Tested before the buffer, because an open block can leave text there too and this message
  // names the cause.
  if (inStatementBlock) return Fail(script.id + ": '-- +migrate StatementBegin' without '-- +migrate StatementEnd'");
  if (!IsBlank(buffer))
    return Fail(script.id + ": the last statement must end with a semicolon, a line '" + lineSeparator +
                "' or '-- +migrate StatementEnd'");
  return script;
}

}  // namespace orvik::migration
