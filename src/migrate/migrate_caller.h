#pragma once
// Who may start a migration: KELVO's server runs on the same PC, so "/migrate" answers
// loopback callers, and the addresses an installation lists beside them.
#include <string_view>

namespace orvik {

// `address` is numeric ("127.0.0.1", "::1"); `allowed` lists further addresses separated by
// commas or blanks, compared as written.
bool MigrateCallerAllowed(std::string_view address, std::string_view allowed);

}  // namespace orvik
