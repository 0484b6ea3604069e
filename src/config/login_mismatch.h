#pragma once
// config.json's DbConfig login is not used once System.ini's deciphers, so someone "fixing" the
// password in config.json changes nothing: say so.
#include <string>

#include "config/settings.h"

namespace orvik {

// The warning when config.json gives a user name or password (non-empty) other than the login
// in force; empty otherwise. Names user names only, never a password.
std::string LoginMismatchWarning(const DbSettings& fromConfigJson, const DbSettings& inForce);

}  // namespace orvik
