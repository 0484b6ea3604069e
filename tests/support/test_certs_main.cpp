// Makes the tests' TLS material in a folder, for the demo: orvik-test-certs OUTDIR.
#include <cstdio>
#include <exception>

#include "support/test_certs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: orvik-test-certs OUTDIR\n", stderr);
    return 2;
  }
  try {
    orvik::test::MakeTestCerts(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
