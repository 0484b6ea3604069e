// The REST envelope helper and the shop identity, against the REST peer on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "app/shop_check.h"
#include "app/shop_identity.h"
#include "config/settings.h"
#include "core/process_values.h"
#include "net/reply_bounds.h"
#include "net/rest_call.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace orvik {
namespace {

using ::testing::HasSubstr;
using test::ChildProcess;
using test::ScratchFolder;

class RestPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchFolder();
    std::ofstream(dir_->path() / "identity.json") << R"({
      "88": {"tenantCode": "T088", "shopID": "S001", "updateVer": "3.1.2",
             "updateURL": "http://127.0.0.1/orvik.exe", "updateDate": "2024-05-01T08:00:00+08:00",
             "checkSum": "abc123"},
      "0": {"tenantCode": "T000", "shopID": ""}
    })";
    std::filesystem::create_directories(dir_->path() / "files");
    std::ofstream(dir_->path() / "files" / "huge.json") << std::string((16 << 20) + 1, ' ');
    std::ofstream(dir_->path() / "files" / "deep.json")
        << R"({"code":0,"msg":"ok","data":)" << std::string(150000, '[') << std::string(150000, ']') << "}";
    std::string values;
    for (size_t i = 0; i <= kMaxReplyValues; ++i) values += i == 0 ? "0" : ",0";
    std::ofstream(dir_->path() / "files" / "many.json") << R"({"code":0,"msg":"ok","data":[)" << values << "]}";
    peer_ = new ChildProcess(ORVIK_REST_BINARY, {"--port", "0", "--identity", (dir_->path() / "identity.json").string(),
                                                 "--record", (dir_->path() / "record.jsonl").string(), "--files",
                                                 (dir_->path() / "files").string()});
    auto line = peer_->WaitForLine("listening on ");
    ASSERT_TRUE(line) << peer_->Stderr();
    base_ = "http://127.0.0.1:" + line->substr(std::string("listening on ").size());
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete dir_;
  }
  void SetUp() override {
    isDebug = false;
    Config.Deployment.RestBaseURL = base_;
    Config.Deployment.RestToken = "token-123";
  }

  // Reads the whole file on each call, one JSON object per line. The latest request is last, so
  // tests must look at it before sending another.
  static std::vector<nlohmann::json> Recorded() {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_->path() / "record.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  static ScratchFolder* dir_;
  static ChildProcess* peer_;
  static std::string base_;
};
ScratchFolder* RestPeerTest::dir_ = nullptr;
ChildProcess* RestPeerTest::peer_ = nullptr;
std::string RestPeerTest::base_;

TEST_F(RestPeerTest, IdentityForTheTenantWithTheServicesHeaders) {
  auto identity = GetShopIdentity(88);
  ASSERT_TRUE(identity) << identity.error().message;
  EXPECT_EQ(identity->TenantCode, "T088");
  EXPECT_EQ(identity->ShopID, "S001");
  EXPECT_EQ(identity->UpdateVer, "3.1.2");
  EXPECT_EQ(identity->UpdateURL, "http://127.0.0.1/orvik.exe");
  EXPECT_EQ(identity->UpdateDate, "2024-05-01T08:00:00+08:00");
  EXPECT_EQ(identity->CheckSum, "abc123");

  auto request = Recorded().back();
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["path"], "/api/v1/shop-identity?tenantID=88");
  EXPECT_EQ(request["headers"]["Content-Type"], "application/json;charset=utf-8");
  EXPECT_EQ(request["headers"]["Authorization"], "token-123");
}

TEST_F(RestPeerTest, NoIdentityIsAnErrorWithTheServicesMessage) {
  // Tenant 77 is not in the identity file, while tenant 0 is there with an empty shop id. Both
  // must end as errors.
  auto unknown = GetShopIdentity(77);
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().message, HasSubstr("77"));
  EXPECT_FALSE(GetShopIdentity(0)) << "an identity without a shop id";

  Config.Deployment.RestBaseURL = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
  EXPECT_FALSE(GetShopIdentity(88)) << "service down";
}

TEST_F(RestPeerTest, RepliesBeyondTheLimitAreRefusedUnheld) {
  auto huge = RestGet("/files/huge.json");
  ASSERT_FALSE(huge);
  EXPECT_THAT(huge.error().message, HasSubstr("/files/huge.json: the reply is larger than the limit of 16777216 bytes"));
}

// A reply nested 150,000 deep ended the agent with SIGSEGV; one of many small values took 45
// times its size in memory.
TEST_F(RestPeerTest, RepliesNestedTooDeepOrOfTooManyValuesAreRefused) {
  auto deep = RestGet("/files/deep.json");
  ASSERT_FALSE(deep);
  EXPECT_THAT(deep.error().message, HasSubstr("REST应答的嵌套超过 64 层"));
  auto many = RestGet("/files/many.json");
  ASSERT_FALSE(many);
  EXPECT_THAT(many.error().message, HasSubstr("REST应答的值超过 100000 个"));

  auto nested = [](size_t depth) {
    return R"({"code":0,"data":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  auto deepest = ParseRestReply(nested(kMaxReplyDepth));
  ASSERT_TRUE(deepest) << deepest.error().message;
  EXPECT_TRUE(deepest->data.is_array());
  EXPECT_FALSE(ParseRestReply(nested(kMaxReplyDepth + 1)));
}

// The settings line hid them, but every transfer error wrote them out (log, /logs, -check).
TEST_F(RestPeerTest, CredentialsInTheBaseUrlNeverReachAnError) {
  const std::string port = std::to_string(test::FreeLoopbackPort());
  Config.Deployment.RestBaseURL = "http://shop:s3cret@127.0.0.1:" + port;
  auto refused = RestGet("/api/v1/shop-identity?tenantID=88");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("GET http://127.0.0.1:" + port + "/api/v1/shop-identity?tenantID=88: "));
  EXPECT_THAT(refused.error().message, ::testing::Not(HasSubstr("s3cret")));
  auto identity = GetShopIdentity(88);
  ASSERT_FALSE(identity);
  EXPECT_THAT(identity.error().message, ::testing::Not(HasSubstr("s3cret")));
}

TEST_F(RestPeerTest, PostCarriesTheBodyAndReadsTheEnvelope) {
  auto reply = RestPost("/workwx-rest/api/send-msg-to-chat", {{"chatID", "c1"}, {"content", "店铺 ok"}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->Ok());
  EXPECT_EQ(reply->msg, "ok");
  auto request = Recorded().back();
  EXPECT_EQ(request["method"], "POST");
  // The body was recorded as a string inside the JSON line, so it needs a second parse.
  EXPECT_EQ(nlohmann::json::parse(request["body"].get<std::string>())["content"], "店铺 ok");

  auto missing = RestGet("/api/v1/no-such-route");
  EXPECT_FALSE(missing) << "a reply without an envelope is an error";
}

TEST(RestEnvelope, ParsesCodeMessageAndData) {
  auto ok = ParseRestReply(R"({"code":0,"msg":"","data":[1,2]})");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->Ok());
  EXPECT_EQ(ok->data.size(), 2u);
  auto failed = ParseRestReply(R"({"code":500,"msg":"租户不存在"})");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->Ok());
  EXPECT_EQ(failed->msg, "租户不存在");
  EXPECT_TRUE(failed->data.is_null());
  // The code must be a whole number that fits 64 signed bits, or text that is exactly such a
  // number. So 1.5, "0x" and " 0" fail, as does 18446744073709551615, which is twice the signed
  // maximum plus one.
  for (const char* bad : {"", "not json", "[1]", R"({"msg":"no code"})", R"({"code":null})", R"({"code":"ok"})",
                          R"({"code":"0x"})", R"({"code":" 0"})", R"({"code":""})", R"({"code":1.5})",
                          R"({"code":true})", R"({"code":[0]})", R"({"code":18446744073709551615})"})
    EXPECT_FALSE(ParseRestReply(bad)) << bad;
  // A caller that names the code of a reply without one gets it, and only then.
  auto refusal = ParseRestReply(R"({"msg":"no code"})", -1);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, -1);
  EXPECT_EQ(refusal->msg, "no code");
  // A null code counts as absent and takes the given default. A code that is present but
  // unreadable, such as "ok", stays an error.
  EXPECT_EQ(ParseRestReply(R"({"code":null})", -1)->code, -1);
  EXPECT_EQ(ParseRestReply(R"({"code":0})", -1)->code, 0);
  EXPECT_FALSE(ParseRestReply(R"({"code":"ok"})", -1));
}

// Services differ in the case of the keys and write the code as a number or as text.
TEST(RestEnvelope, KeysInAnyCaseAndCodesAsText) {
  // The last column is the number of data items, 0 when data is null or left out. A code of 0.0 is
  // whole and reads as 0, a null message becomes empty text, and the number 404 as a message
  // becomes "404".
  const std::tuple<const char*, int64_t, const char*, size_t> cases[] = {
      {R"({"Code":-1,"Msg":"无权限"})", -1, "无权限", 0},
      {R"({"CODE":"-1","MSG":"停用","DATA":null})", -1, "停用", 0},
      {R"({"code":"0","msg":"","Data":[1,2,3]})", 0, "", 3},
      {R"({"code":0.0,"msg":null,"data":[1]})", 0, "", 1},
      {R"({"code":500,"msg":404})", 500, "404", 0},
  };
  for (auto [body, code, msg, items] : cases) {
    auto reply = ParseRestReply(body);
    ASSERT_TRUE(reply) << body << ": " << reply.error().message;
    EXPECT_EQ(reply->code, code) << body;
    EXPECT_EQ(reply->msg, msg) << body;
    EXPECT_EQ(reply->data.size(), items) << body;
  }
}

TEST(RestEnvelope, DebugModeUsesTheLocalService) {
  Config.Deployment.RestBaseURL = "https://api.example";
  // The debug flag wins over the configured address. It is global, so it is switched back before
  // the second check and for the tests that follow.
  isDebug = true;
  EXPECT_EQ(RestBaseURL(), "http://127.0.0.1:8088");
  isDebug = false;
  EXPECT_EQ(RestBaseURL(), "https://api.example");
}

TEST(TenantID, NonDecimalValuesCountAsZero) {
  // The whole text has to be a number: "12x" gives 0 rather than 12, and " 5" gives 0 rather than
  // 5. A minus sign is accepted. A result of 0 can therefore mean either a real "0" or unreadable
  // text.
  const std::pair<const char*, int64_t> cases[] = {{"88", 88}, {"0", 0}, {"abc", 0}, {"12x", 0}, {"", 0}, {" 5", 0},
                                                   {"-3", -3}};
  for (auto [text, expected] : cases) EXPECT_EQ(TenantIDFromText(text), expected) << text;
}

}  // namespace
}  // namespace orvik
