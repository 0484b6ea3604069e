#pragma once
// Whether start-up hands over to an offered agent version before doing anything else.
#include <string>

namespace orvik {

// True when a version is offered, differs from this agent's Version as plain text ("3.1.10"
// and "3.1.1 " both differ from "3.1.1"), and debug mode is off.
bool WantsUpdateAtStart(const std::string& updateVer, bool isDebug);

}  // namespace orvik
