#include "config/login_mismatch.h"

#include <fmt/format.h>

namespace orvik {

std::string LoginMismatchWarning(const DbSettings& fromConfigJson, const DbSettings& inForce) {
  const bool userDiffers = !fromConfigJson.User.empty() && fromConfigJson.User != inForce.User;
  const bool passwordDiffers = !fromConfigJson.Password.empty() && fromConfigJson.Password != inForce.Password;
  if (!userDiffers && !passwordDiffers) return {};
  std::string differing;
  if (userDiffers) differing = "用户名 " + fromConfigJson.User;
  if (passwordDiffers) differing += userDiffers ? "和密码" : "密码";
  return fmt::format("config.json 的 DbConfig 登录（{}）与 System.ini 的不同，不会被使用：使用的是 System.ini 的登录，用户名 {}",
                     differing, inForce.User);
}

}  // namespace orvik
