#include "migration_script.h"

#include <mutex>

namespace orvik::migration {
namespace {

constexpr std::string_view kCommandPrefix = "-- +migrate ";

std::mutex separatorMutex;
std::string separator = "GO";

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

bool EndsWithSemicolon(std::string_view line) {
  size_t last = line.find_last_not_of(" \t");
  return last != std::string_view::npos && line[last] == ';';
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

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
  const std::string lineSeparator = LineSeparator();
  MigrationScript script;
  script.id = std::move(id);
  ScriptSection* section = nullptr;
  bool inStatementBlock = false;
  bool statementEnded = false;
  std::string buffer;

  auto finishStatement = [&] {
    if (!IsBlank(buffer)) section->statements.push_back(buffer);
    buffer.clear();
  };

  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // Scripts written on Windows end their lines with CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with(kCommandPrefix)) {
      std::vector<std::string_view> words = Words(line.substr(kCommandPrefix.size()));
      std::string_view command = words.empty() ? std::string_view() : words[0];
      bool noTransaction = false;
      for (size_t i = 1; i < words.size(); ++i) noTransaction = noTransaction || words[i] == "notransaction";
      if (command == "Up" || command == "Down") {
        if (section != nullptr && !IsBlank(buffer)) break;  // reported below as an unended statement
        section = command == "Up" ? &script.up : &script.down;
        section->inTransaction = !noTransaction;
      } else if (command == "StatementBegin" && section != nullptr) {
        inStatementBlock = true;
      } else if (command == "StatementEnd" && section != nullptr) {
        statementEnded = inStatementBlock;
        inStatementBlock = false;
      }
      if (statementEnded) {
        finishStatement();
        statementEnded = false;
      }
      continue;
    }
    if (line.starts_with("-- ") || section == nullptr) continue;

    bool isSeparator = !inStatementBlock && !lineSeparator.empty() && line == lineSeparator;
    if (!isSeparator) {
      buffer.append(line);
      buffer += '\n';
    }
    if (!inStatementBlock && (isSeparator || EndsWithSemicolon(line))) finishStatement();
  }

  if (section == nullptr) return Fail(script.id + ": no '-- +migrate Up' or '-- +migrate Down' marker");
  if (inStatementBlock) return Fail(script.id + ": '-- +migrate StatementBegin' without '-- +migrate StatementEnd'");
  if (!IsBlank(buffer))
    return Fail(script.id + ": the last statement must end with a semicolon, a line '" + lineSeparator +
                "' or '-- +migrate StatementEnd'");
  return script;
}

}  // namespace orvik::migration
