// The body KELVO posts to "/migrate" (the version, taken whole), with the stored package the
// lookup finds for it and that package's update date text.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "migrate/migrate_request.h"
#include "migrate/update_date.h"

using orvik::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool stored = input.ConsumeBool();
  const bool sameVersion = input.ConsumeBool();
  const std::string otherVersion = input.ConsumeRandomLengthString(16);
  const std::string updateDate = input.ConsumeRandomLengthString(48);
  const std::string body = input.ConsumeRemainingBytesAsString();

  bool looked = false;
  // Plays the package lookup and notes in `looked` that it was called, which the empty-body check
  // needs. It answers with nothing, with a package of the asked version, or with one named by the
  // drawn text.
  auto find = [&](const std::string& version) -> std::optional<orvik::ServerPackage> {
    looked = true;
    if (!stored) return std::nullopt;
    return orvik::ServerPackage{sameVersion ? version : otherVersion, updateDate};
  };
  // A fixed moment keeps every input's outcome the same from run to run.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1590969600));
  std::optional<orvik::MigrateReply> refusal = orvik::MigrateRefusal(body, find, now);

  if (body.empty()) {
    Require(refusal && refusal->status == 400 && refusal->text == "版本不能为空！" && !looked,
            "an empty body is refused before any lookup");
    return 0;
  }
  // Without sameVersion the drawn text can still equal the body, for example both "3.2.0", and
  // then the package counts as found.
  const bool matches = stored && (sameVersion || otherVersion == body);
  if (!matches) {
    Require(refusal && refusal->status == 400 && refusal->text == "版本验证错误！",
            "a version without its exact package is refused");
    return 0;
  }
  // No refusal at all is accepted here. If there is one, either its text says the time has not
  // come, or it carries the exact date text both in unreadableDate and at the end of its message.
  if (refusal) {
    Require(refusal->status == 400 && (refusal->text.starts_with("执行时间未到：") ||
                                       (refusal->unreadableDate == updateDate &&
                                        refusal->text == "执行时间无法识别：" + updateDate)),
            "a known version waits only for its date");
  }
  // The check above also accepts no refusal, so an unreadable date is tested again here; an empty
  // date is exempt.
  if (!updateDate.empty() && !orvik::ParseUpdateDate(updateDate)) {
    Require(refusal && refusal->unreadableDate, "a date that cannot be read never lets the migration run");
  }
  return 0;
}
