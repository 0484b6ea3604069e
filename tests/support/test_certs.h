#pragma once
// TLS material for tests of the RPC channel and the central server, made once per build tree by
// test_certs.sh on first use.
#include <string>

namespace orvik::test {

struct TestCerts {
  std::string ca;         // the one trusted root
  std::string syncCert;   // server certificate valid for "sync"
  std::string syncKey;
  std::string otherCert;  // valid for localhost and 127.0.0.1, not for "sync"
  std::string otherKey;
  std::string notPem;     // a file with no certificate in it
};

const TestCerts& GetTestCerts();

}  // namespace orvik::test
