// The checks InitRPC makes before it opens the channel, and its two fatal stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include "config/settings.h"
#include "log/logger.h"
#include "rpc/call_error.h"
#include "rpc/pem_roots.h"
#include "rpc/rpc_conn.h"
#include "rpc/server_address.h"
#include "support/test_certs.h"

namespace orvik {
namespace {

using test::GetTestCerts;

// An IPv6 host needs square brackets, an underscore is allowed in a name, and both ends of the
// port range, 1 and 65535, are accepted.
TEST(ServerAddress, AcceptsHostAndPort) {
  for (const char* address : {"sync.kelvo.cn:81", "127.0.0.1:50051", "localhost:1", "[::1]:8080", "my_host:65535"}) {
    EXPECT_TRUE(CheckServerAddress(address)) << address;
  }
}

// The wording depends on which rule is broken: without a colon the port is missing, while "::1:81"
// has too many colons because the host is not in brackets. An empty host is invalid even with a
// good port.
TEST(ServerAddress, RefusesMalformedAddresses) {
  struct Case {
    const char* address;
    const char* error;
  };
  for (const Case& c : {
           Case{"sync.kelvo.cn", "address \"sync.kelvo.cn\": missing port in address"},
           Case{"", "address \"\": missing port in address"},
           Case{":81", "address \":81\": invalid host"},
           Case{"sync kelvo:81", "address \"sync kelvo:81\": invalid host"},
           Case{"host:", "address \"host:\": invalid port"},
           Case{"host:http", "address \"host:http\": invalid port"},
           Case{"host:65536", "address \"host:65536\": invalid port"},
           Case{"host:-1", "address \"host:-1\": invalid port"},
           Case{"::1:81", "address \"::1:81\": too many colons in address"},
           Case{"[zz]:81", "address \"[zz]:81\": invalid host"},
       }) {
    auto checked = CheckServerAddress(c.address);
    ASSERT_FALSE(checked) << c.address;
    EXPECT_EQ(checked.error().message, c.error);
  }
}

TEST(PemRoots, LoadsEveryCertificateOfTheFile) {
  auto roots = LoadPemRoots(GetTestCerts().ca);
  ASSERT_TRUE(roots) << roots.error().message;
  EXPECT_NE(roots->find("BEGIN CERTIFICATE"), std::string::npos);
}

// A file that cannot be opened and one without a certificate give different messages. The first
// ends with the system's own error text and the second names the file.
TEST(PemRoots, RefusesMissingAndNonPemFiles) {
  auto missing = LoadPemRoots("no/such/server.pem");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open no/such/server.pem: No such file or directory");

  auto notPem = LoadPemRoots(GetTestCerts().notPem);
  ASSERT_FALSE(notPem);
  EXPECT_EQ(notPem.error().message,
            "credentials: failed to append certificates: no PEM certificate in " + GetTestCerts().notPem);

  // A key is PEM too, but no certificate to trust.
  auto keyOnly = LoadPemRoots(GetTestCerts().syncKey);
  ASSERT_FALSE(keyOnly);
  EXPECT_EQ(keyOnly.error().message,
            "credentials: failed to append certificates: no PEM certificate in " + GetTestCerts().syncKey);
}

// The code appears by name in mixed case, not as a number or in the spelling of the C++ constant.
TEST(CallError, NamesTheGrpcCode) {
  EXPECT_EQ(CallError(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded")).message,
            "rpc error: code = DeadlineExceeded desc = Deadline Exceeded");
  EXPECT_EQ(ConnectionClosingError().message,
            "rpc error: code = Canceled desc = grpc: the client connection is closing");
}

// InitRPC in a child whose log lines (standard output in debug mode) go to standard error,
// where the death test looks for them.
void InitRPCWith(const std::string& server, const std::string& pem) {
  // This comes before InitLogger so that no log line can miss the stream the death test reads.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  InitLogger(true);
  Config.SyncConfig.Server = server;
  Config.Key.Pem = pem;
  (void)InitRPC();  // a failure ends the process, which the parent reads
  // Reached only if InitRPC returns. Status 0 then fails the expected status 1, and _Exit leaves
  // without running exit handlers or static destructors.
  std::_Exit(0);
}

class InitRPCDeathTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh instead of going on from a plain fork,
  // so threads left by other tests in the parent cannot disturb it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The address is well formed in both calls, so only the certificate can stop the child. The log
// line joins a fixed prefix to the message of LoadPemRoots; the second pattern stops before the
// path, which varies.
TEST_F(InitRPCDeathTest, UnloadableCertificateIsFatal) {
  EXPECT_EXIT(InitRPCWith("127.0.0.1:50051", "no/such/server.pem"), ::testing::ExitedWithCode(1),
              "加载证书失败 open no/such/server.pem: No such file or directory");
  EXPECT_EXIT(InitRPCWith("127.0.0.1:50051", GetTestCerts().notPem), ::testing::ExitedWithCode(1),
              "加载证书失败 credentials: failed to append certificates: no PEM certificate in ");
}

// Here the certificate file is good, so the stop must come from the address, with the message of
// CheckServerAddress after the prefix.
TEST_F(InitRPCDeathTest, MalformedAddressIsFatal) {
  EXPECT_EXIT(InitRPCWith("sync.kelvo.cn", GetTestCerts().ca), ::testing::ExitedWithCode(1),
              "连接不到远程grpc服务器: address \"sync.kelvo.cn\": missing port in address");
  EXPECT_EXIT(InitRPCWith("sync kelvo:81", GetTestCerts().ca), ::testing::ExitedWithCode(1),
              "连接不到远程grpc服务器: address \"sync kelvo:81\": invalid host");
}

}  // namespace
}  // namespace orvik
