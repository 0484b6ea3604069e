#pragma once
// The scripts of a folder, in script order.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "migration_script.h"

namespace orvik::migration {

// Script order: by the decimal number at the start of the name; a name with a number before
// one without; equal numbers and names without a number in plain text order.
bool ScriptIdLess(std::string_view a, std::string_view b);

// Every "*.sql" file directly in the folder, parsed and sorted. Sub-folders and other files
// are no scripts.
Result<std::vector<MigrationScript>> LoadMigrationScripts(const std::filesystem::path& folder);

}  // namespace orvik::migration
