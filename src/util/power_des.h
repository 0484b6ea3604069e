#pragma once
// The point-of-sale application's text cipher: single DES in ECB mode over the GBK bytes of
// the text, NUL-padded to whole blocks, written as upper-case hexadecimal by the Power forms.
#include <string>
#include <string_view>

#include "core/result.h"

namespace orvik {

class PowerDes {
 public:
  // Cipher bytes of the text. Refuses a text ending in NUL: deciphering could not tell it
  // from the padding.
  static Result<std::string> EncryStr(std::string_view aStr, std::string_view akey);
  // Plain text of the cipher bytes; a trailing part shorter than a block is ignored.
  static std::string DecryStr(std::string_view aStr, std::string_view akey);

  static Result<std::string> PowerEncryStr(std::string_view aStr, std::string_view akey);
  // Accepts upper- and lower-case digits; odd length or a non-hexadecimal character fails.
  static Result<std::string> PowerDecryStr(std::string_view aStr, std::string_view akey);
};

}  // namespace orvik
