// Bad input never takes the emulator down: broken packets close only their own connection,
// a malformed request inside a well-formed message is answered with an error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "odbc_client.h"
#include "raw_tds_client.h"
#include "support/emulator_process.h"
#include "support/scratch_folder.h"

namespace orvik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;

// Drives a running emulator process with hand-built TDS bytes through RawTdsClient, while plain
// ODBC connections check that other clients are still served. Header makes packets whose length
// may be a lie; Batch and NVarCharMaxParam make payloads that SendMessage sends under a given
// type. Replies are read in the order the requests went out, so one left unread would be taken for
// the answer to the next request.
constexpr uint8_t kSqlBatch = 0x01;
constexpr uint8_t kRpc = 0x03;
constexpr uint8_t kAttention = 0x06;

// The length is big-endian, counts these 8 bytes too and is written as given, so a caller can make
// it lie. 12 becomes 00 0C, which is right for a body of 4 bytes.
std::string Header(uint8_t type, uint8_t status, uint16_t length) {
  return {static_cast<char>(type), static_cast<char>(status), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0, 0, 1, 0};
}

std::string Batch(const std::string& sql) { return AllHeaders() + Utf16(sql); }

// An unnamed nvarchar(max) RPC parameter, sent in one PLP chunk.
std::string NVarCharMaxParam(const std::string& ascii) {
  std::string text = Utf16(ascii);
  // The explicit 10 keeps the zero bytes; without it the string would end at the first one. Empty
  // name, no status flags, type E7, maximum length FFFF, which announces PLP, then five collation
  // bytes.
  std::string out("\x00\x00\xE7\xFF\xFF\x04\x08\xD0\x00\x00", 10);
  // Total length in 8 bytes, then the chunk length in 4, both little-endian and counting bytes,
  // not characters: "@x int" gives 12, so 0C followed by zeros.
  for (int i = 0; i < 8; ++i) out += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return out + text + std::string(4, '\0');
}

class EmulatorRobustnessTest : public ::testing::Test {
 protected:
  EmulatorProcess emulator_;

  std::string SelectOne(OdbcConnection& db) { return db.Execute("SELECT 1").sets.at(0).rows.at(0).at(0).value_or("NULL"); }
  std::optional<std::string> LoggedIn(RawTdsClient& client) {
    return client.Login(emulator_.options().user, emulator_.options().password, emulator_.options().database);
  }
};

TEST_F(EmulatorRobustnessTest, BrokenPacketsCloseOnlyTheirOwnConnection) {
  OdbcConnection bystander(emulator_.ConnectionString());
  std::string random(3000, '\0');
  // The standard defines this generator's sequence, so with a fixed seed a failure can be repeated
  // with the same bytes.
  std::mt19937 rng(42);
  for (char& c : random) c = static_cast<char>(rng());
  // The packet length of 14 is true; the fault lies inside. The option gives offset 0040 and
  // length 0006, so it points at byte 64 of a 6-byte message.
  std::string preloginOutside = Header(0x12, 1, 8 + 6) + std::string("\x00\x00\x40\x00\x06\xFF", 6);
  // The message's own length field says 100 and matches, but offsets and lengths read from the
  // filler come out as 7F7F, or 32639, far behind the end.
  std::string loginOutside = Header(0x10, 1, 8 + 100) + std::string("\x64\x00\x00\x00", 4) + std::string(96, '\x7F');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length below the header size", Header(0x12, 1, 4)},
      {"length above any packet size", Header(0x12, 1, 0xFFFF) + std::string(100, 'x')},
      {"PRELOGIN option outside the message", preloginOutside},
      {"LOGIN7 fields outside the message", loginOutside},
      {"unknown message type first", Header(0x63, 1, 12) + "abcd"},
      {"batch before login", Header(kSqlBatch, 1, 8 + 4) + "abcd"},
      {"header cut short", std::string("\x12\x01\x00", 3)},
      {"random bytes", random},
  };
  for (const auto& c : cases) {
    RawTdsClient client(emulator_.port());
    client.SendBytes(c.bytes);
    EXPECT_TRUE(client.ServerClosesAfterSending()) << c.what;
    ASSERT_TRUE(emulator_.Running()) << c.what << "\n" << emulator_.Stderr();
  }
  EXPECT_EQ(SelectOne(bystander), "1");
  OdbcConnection newcomer(emulator_.ConnectionString());
  EXPECT_EQ(SelectOne(newcomer), "1");
}

TEST_F(EmulatorRobustnessTest, ASecondEmulatorOnItsPortFailsAtOnce) {
  ScratchFolder dir;
  // A database file of its own leaves the port as the one thing the two processes contend for.
  ChildProcess second(EmulatorBinary(), {"--port", std::to_string(emulator_.port()), "--db",
                                         (dir.path() / "second.db").string()});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_THAT(second.Stderr(), HasSubstr("cannot listen on port " + std::to_string(emulator_.port())));
  OdbcConnection stillServed(emulator_.ConnectionString());
  EXPECT_EQ(SelectOne(stillServed), "1");
}

TEST_F(EmulatorRobustnessTest, PacketsLargerThanNegotiatedCloseTheConnection) {
  OdbcConnection bystander(emulator_.ConnectionString());
  RawTdsClient client(emulator_.port());
  auto reply = LoggedIn(client);
  ASSERT_TRUE(reply);
  ASSERT_NE(reply->find('\xAD'), std::string::npos) << "no LOGINACK";
  // The filler sits behind "--", so the SQL is valid and size is the sole objection. 4011
  // characters are 8022 bytes in UTF-16, enough to fill a packet of 8000.
  client.SendMessage(kSqlBatch, Batch("SELECT 1 --" + std::string(4000, 'x')), 8000);
  EXPECT_TRUE(client.ServerClosesAfterSending());
  EXPECT_EQ(SelectOne(bystander), "1");
}

TEST_F(EmulatorRobustnessTest, MalformedRequestsAreRefusedAndTheConnectionStaysUsable) {
  RawTdsClient client(emulator_.port());
  ASSERT_TRUE(LoggedIn(client)) << emulator_.Stderr();
  std::string byId = std::string("\xFF\xFF\x0A\x00\x00\x00", 6);  // sp_executesql, no options
  // 40,012 characters are 80,024 bytes in UTF-16, more than the 65,535 a token's two-byte length
  // can express. @x gets declared but no value, and that error has to quote the statement.
  std::string longStatement = "SELECT @x --" + std::string(40'000, 'x');
  struct Case {
    const char* what;
    uint8_t type;
    // In the second case the value claims 0x20 bytes while two follow. Its "ab" is a separate
    // literal because \x00ab would be read as one escape.
    std::string payload;
    uint32_t error;
  } cases[] = {
      {"parameter of an unknown type", kRpc, AllHeaders() + byId + std::string("\x00\x00\x99\x01\x02", 5), 8009},
      {"parameter value longer than the message", kRpc, AllHeaders() + byId + std::string("\x00\x00\xE7\x40\x00\x04\x08\xD0\x00\x00\x20\x00" "ab", 14), 8009},
      {"RPC with an empty procedure list", kRpc, AllHeaders(), 8009},
      {"error quoting a statement too long for one token", kRpc,
       AllHeaders() + byId + NVarCharMaxParam(longStatement) + NVarCharMaxParam("@x int"), 8178},
      {"unknown statement", kSqlBatch, Batch("FROBNICATE THE DATABASE"), 102},
      {"statement on a missing table", kSqlBatch, Batch("SELECT * FROM T_NOWHERE"), 208},
      {"sp_execute of a handle never prepared", kRpc,
       AllHeaders() + std::string("\xFF\xFF\x0C\x00\x00\x00\x00\x00\x26\x04\x04\x39\x05\x00\x00", 15), 8179},
  };
  // The cases share one connection, so the SELECT 1 after each also shows that the refused message
  // was consumed to its end.
  for (const auto& c : cases) {
    client.SendMessage(c.type, c.payload);
    auto reply = client.ReadMessage();
    ASSERT_TRUE(reply) << c.what << ": connection closed";
    EXPECT_TRUE(HasError(*reply, c.error)) << c.what;
    client.SendMessage(kSqlBatch, Batch("SELECT 1"));
    auto next = client.ReadMessage();
    ASSERT_TRUE(next) << "after " << c.what;
    EXPECT_NE(next->find('\xD1'), std::string::npos) << "no row after " << c.what;
  }
}

TEST_F(EmulatorRobustnessTest, AnAttentionIsAlwaysAcknowledged) {
  RawTdsClient client(emulator_.port());
  ASSERT_TRUE(LoggedIn(client)) << emulator_.Stderr();
  client.SendBytes(Header(kAttention, 1, 8));
  auto reply = client.ReadMessage();
  ASSERT_TRUE(reply);
  // DONE with the attention bit (0x20) set.
  EXPECT_EQ(reply->substr(0, 3), std::string("\xFD\x20\x00", 3));
  client.SendMessage(kSqlBatch, Batch("SELECT 1"));
  EXPECT_TRUE(client.ReadMessage());
}

// An attention that arrives while rows are still being sent ends the response where it is;
// the acknowledgement is a message of its own, the answer to the attention (clients read it
// as the message after the cut response).
TEST_F(EmulatorRobustnessTest, AnAttentionMidResultIsAcknowledgedInAMessageOfItsOwn) {
  RawTdsClient client(emulator_.port());
  ASSERT_TRUE(LoggedIn(client)) << emulator_.Stderr();
  client.SendMessage(kSqlBatch, Batch("CREATE TABLE T_DIGITS (F_D int NOT NULL PRIMARY KEY); "
                                      "INSERT INTO T_DIGITS VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)"));
  ASSERT_TRUE(client.ReadMessage());
  // A whole DONE token: FD, two status bytes, two for the command, eight for the row count.
  // Comparing all 13 shows that nothing else travels with it.
  const std::string acknowledgement("\xFD\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13);
  for (int round = 0; round < 3; ++round) {
    client.SendMessage(kSqlBatch, Batch("SELECT a.F_D, b.F_D, c.F_D, d.F_D FROM T_DIGITS a, T_DIGITS b, T_DIGITS c, T_DIGITS d"));
    client.SendBytes(Header(kAttention, 1, 8));
    auto response = client.ReadMessage();
    ASSERT_TRUE(response) << "round " << round;
    // Timing decides what comes first. The query yields 10,000 rows, so usually a cut response
    // precedes the acknowledgement; if the attention wins before anything is sent, the
    // acknowledgement is the sole reply and a second read would find none.
    if (*response != acknowledgement) {
      auto answer = client.ReadMessage();
      ASSERT_TRUE(answer) << "round " << round << ": the attention was not answered";
      EXPECT_EQ(*answer, acknowledgement) << "round " << round;
    }
    client.SendMessage(kSqlBatch, Batch("SELECT 1"));
    auto next = client.ReadMessage();
    ASSERT_TRUE(next) << "round " << round;
    EXPECT_NE(next->find('\xD1'), std::string::npos) << "round " << round;
  }
}

}  // namespace
}  // namespace orvik::test
