#include "store/local_key_list.h"

#include <bit>

namespace orvik {

void LocalKeyList::Add(std::string_view key) {
  text_.append(key);
  ends_.push_back(text_.size());
  struck_.push_back(false);
  slots_.clear();  // the index is built once the list is complete
}

std::string_view LocalKeyList::At(size_t entry) const {
  const size_t begin = entry == 0 ? 0 : ends_[entry - 1];
  return std::string_view(text_).substr(begin, ends_[entry] - begin);
}

void LocalKeyList::BuildIndex() {
  // At most half the slots taken keeps the probe runs short.
  slots_.assign(std::bit_ceil(ends_.size() * 2), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t entry = 0; entry < ends_.size(); ++entry) {
    size_t slot = std::hash<std::string_view>{}(At(entry)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<uint32_t>(entry + 1);
  }
}

void LocalKeyList::StrikeOut(std::string_view key) {
  if (ends_.empty()) return;
  if (slots_.empty()) BuildIndex();
  const size_t mask = slots_.size() - 1;
  // Equal keys sit in one probe run: follow it to its end to strike every one of them.
  for (size_t slot = std::hash<std::string_view>{}(key) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t entry = slots_[slot] - 1;
    if (At(entry) == key) struck_[entry] = true;
  }
}

void LocalKeyList::ForEachLeft(const std::function<bool(std::string_view)>& visit) const {
  for (size_t entry = 0; entry < ends_.size(); ++entry) {
    if (!struck_[entry] && !visit(At(entry))) return;
  }
}

}  // namespace orvik
