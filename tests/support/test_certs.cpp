/*
 * Runs the certificate script and hands out the paths of the files it makes. The function-local
 * static limits this to one successful run per process; if the script fails, the exception leaves
 * the static unset and the next call tries again.
 */
#include "support/test_certs.h"

#include <cstdlib>
#include <stdexcept>

namespace orvik::test {

const TestCerts& GetTestCerts() {
  static const TestCerts certs = [] {
    const std::string dir = ORVIK_TEST_CERTS_DIR;
    const std::string command = "bash '" ORVIK_TEST_CERTS_SCRIPT "' '" + dir + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make test certificates: " + command);
    return TestCerts{.ca = dir + "/ca.pem",
                     .syncCert = dir + "/sync.pem",
                     .syncKey = dir + "/sync.key",
                     .otherCert = dir + "/other.pem",
                     .otherKey = dir + "/other.key",
                     .notPem = dir + "/not_pem.txt"};
  }();
  return certs;
}

}  // namespace orvik::test
