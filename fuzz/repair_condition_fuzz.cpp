// A failed statement read back out of a download error text: getByIndex, analysisSQL and the
// row condition built from them, which goes into a repair statement.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sync/repair_condition.h"

using orvik::fuzz::Require;

namespace {

void CheckGetByIndex(const std::string& text, const std::string& endSuffix, std::ptrdiff_t from) {
  const std::string piece = orvik::getByIndex(text, endSuffix, from);
  // An empty piece is accepted for any text and start, and front() and back() below are undefined
  // on an empty string.
  if (piece.empty()) return;
  Require(text.find(piece) != std::string::npos, "getByIndex gives a piece of the text");
  Require(piece.front() != ' ' && piece.back() != ' ', "getByIndex trims blanks");
  // An empty end text is skipped because find returns 0 for it in every string, which would break
  // the property each time.
  if (!endSuffix.empty()) Require(piece.find(endSuffix) == std::string::npos, "getByIndex stops at the end text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int sqlType = input.ConsumeIntegralInRange(-1, 2);
  // The range reaches below zero and, for short texts, past the end, so getByIndex is called with
  // out-of-range starts too.
  const auto from = input.ConsumeIntegralInRange<std::ptrdiff_t>(-3, 300);
  const std::string endSuffix = input.ConsumeRandomLengthString(8);
  std::vector<std::string> keys;
  for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) keys.push_back(input.ConsumeRandomLengthString(12));
  const std::string statement = input.ConsumeRemainingBytesAsString();

  CheckGetByIndex(statement, endSuffix, from);
  Require(orvik::analysisSQL(statement, sqlType).size() <= 2, "analysisSQL gives names and values at most");

  const std::string condition = orvik::createWhereSQL(keys, statement, sqlType);
  if (condition.empty()) return 0;
  // With no keys this stays false, so a non-empty condition then aborts. With the key "ID", "ID =
  // 5" passes and "OID = 5" does not.
  bool startsWithKey = false;
  for (const std::string& key : keys) startsWithKey = startsWithKey || condition.starts_with(key + " = ");
  Require(startsWithKey, "the condition compares a key column");
  return 0;
}
