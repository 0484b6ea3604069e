#pragma once
// The rows of a table upload whose outcome is not known: remembered before the stream opens,
// forgotten once the server acknowledged the table. A row the server may hold from such an
// upload (its "ok" lost with the link, the server or the agent) and that the till deleted since
// leaves no change behind, because its insert and its delete cancel out; the next upload of the
// table sends its delete from here. Kept in a file of the agent's folder, so that a restart in
// between remembers them too.
#include <string>
#include <vector>

#include "core/result.h"

namespace orvik {

// In the working directory, the agent's folder.
inline constexpr const char* kUploadKeysInDoubtFile = "uploads_in_doubt.jsonl";

// The key literals, as the statements carry them, remembered for `table`, each once; none without
// the file.
std::vector<std::string> KeysInDoubt(const std::string& table);

// Adds `keys` to those remembered for `table`.
Result<void> RememberKeysInDoubt(const std::string& table, const std::vector<std::string>& keys);

// An upload of `table` was acknowledged: nothing of it is in doubt any more.
Result<void> ForgetKeysInDoubt(const std::string& table);

}  // namespace orvik
