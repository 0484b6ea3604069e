/*
 * Reads the text left to right with one cursor: blanks, an opening quote, the id, then the end or
 * a comma. After a comma another quoted id must follow, so a trailing comma fails.
 */
#include "sync/delete_ids.h"

namespace orvik {

namespace {

constexpr const char* kNotIdList = "不是以逗号分隔的带引号单号";

void SkipBlanks(std::string_view text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
}

}  // namespace

Result<std::vector<std::string>> ParseDeleteIDs(std::string_view text) {
  std::vector<std::string> ids;
  size_t at = 0;
  for (;;) {
    SkipBlanks(text, at);
    if (at >= text.size() || text[at] != '\'') return Fail(kNotIdList);
    ++at;
    std::string id;
    for (;;) {
      if (at >= text.size()) return Fail(kNotIdList);
      if (text[at] == '\'') {
        // The pair is tested before the closing quote; otherwise 'A''B' would end at A.
        if (at + 1 < text.size() && text[at + 1] == '\'') {
          id += '\'';
          at += 2;
          continue;
        }
        ++at;
        break;
      }
      id += text[at++];
    }
    ids.push_back(std::move(id));
    SkipBlanks(text, at);
    if (at == text.size()) return ids;
    if (text[at] != ',') return Fail(kNotIdList);
    ++at;
  }
}

}  // namespace orvik
