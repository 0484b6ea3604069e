#include "store/placeholders.h"

namespace orvik {

Result<ExpandedStatement> ExpandPlaceholders(std::string_view sql, const DbArgs& args) {
  ExpandedStatement out;
  // Batches of server statements run megabytes through here: without a "?" there is nothing to do.
  if (args.empty() && sql.find('?') == std::string_view::npos) {
    out.sql = sql;
    return out;
  }
  out.sql.reserve(sql.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    // Copy quoted texts, bracketed names and comments whole.
    auto copyUntil = [&](std::string_view closing) {
      size_t end = sql.find(closing, i + 1);
      end = end == std::string_view::npos ? sql.size() : end + closing.size();
      out.sql.append(sql.substr(i, end - i));
      i = end - 1;
    };
    if (c == '\'') {
      copyUntil("'");
    } else if (c == '[') {
      copyUntil("]");
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      copyUntil("\n");
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      copyUntil("*/");
    } else if (c == '?') {
      if (next >= args.size()) return Fail("the statement has more placeholders than arguments");
      const DbArg& arg = args[next++];
      if (auto* list = std::get_if<std::vector<std::string>>(&arg)) {
        if (list->empty()) out.emptyList = true;
        for (size_t k = 0; k < list->size(); ++k) {
          out.sql += k == 0 ? "?" : ",?";
          out.args.emplace_back((*list)[k]);
        }
      } else {
        out.sql += '?';
        out.args.push_back(arg);
      }
    } else {
      out.sql += c;
    }
  }
  if (next != args.size()) return Fail("the statement has fewer placeholders than arguments");
  return out;
}

}  // namespace orvik
