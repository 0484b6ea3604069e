#pragma once
// The key literals of a table's local rows, kept for a full copy from the server: every key the
// server sends is struck out, and the keys left over name the rows the server no longer has.
// One text buffer and a small index instead of a string per key, so a table of a million rows
// stays within some tens of megabytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

class LocalKeyList {
 public:
  void Add(std::string_view key);
  // Strikes out every entry whose text equals `key` exactly.
  void StrikeOut(std::string_view key);
  // The entries not struck out, in the order they were added, until `visit` returns false.
  void ForEachLeft(const std::function<bool(std::string_view)>& visit) const;
  size_t size() const { return ends_.size(); }

 private:
  std::string_view At(size_t entry) const;
  void BuildIndex();

  std::string text_;               // the keys one after another
  std::vector<size_t> ends_;       // where each key ends in text_
  std::vector<bool> struck_;
  std::vector<uint32_t> slots_;    // open addressing: entry + 1, 0 for a free slot
};

}  // namespace orvik
