#pragma once
// TLS material for tests of the RPC channel and the central server, made once per build tree on
// first use:
//   ca.pem                   the one trusted root
//   sync.pem, sync.key       server certificate for the name "sync"
//   other.pem, other.key     server certificate for localhost and 127.0.0.1 only, not "sync"
//   not_pem.txt              a file that holds no certificate
#include <filesystem>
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

// Makes the material in `folder` unless it exists. Made in a folder of its own and moved into
// place whole, so that parallel tests never see half-made files; one that comes second keeps
// the first one's. Throws std::runtime_error when OpenSSL fails.
void MakeTestCerts(const std::filesystem::path& folder);

}  // namespace orvik::test
