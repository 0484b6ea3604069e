/*
 * Names the FreeTDS driver outright, without checking that it is installed.
 */
#include "platform/odbc_driver.h"

namespace orvik {

std::string DefaultOdbcDriver() { return "FreeTDS"; }

}  // namespace orvik
