#pragma once
// The target of a request line ("/file/a%20b.txt?v=1") as the routes use it, and names
// written into links.
#include <string>
#include <string_view>

#include "net/http_exchange.h"

namespace orvik {

struct RequestTarget {
  std::string path;   // percent-decoded; a "+" stays a "+"
  HttpFields params;  // in the query's order, percent-decoded, "+" read as a blank
};

// A "%" not followed by two hexadecimal digits stays as it is; decoded bytes may be anything,
// NUL included (the routes refuse what they cannot use).
RequestTarget ParseRequestTarget(std::string_view target);

// A name as a link of a page holds it: every byte but letters, digits and -_.!~*'() written
// as "%" and two upper-case hexadecimal digits.
std::string PercentEncoded(std::string_view name);

}  // namespace orvik
