// The central server peer: scripts, recording, the reference skeleton and the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "central_methods.h"
#include "central_server.h"
#include "script_file.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/test_certs.h"

namespace orvik::central {
namespace {

using orvik::test::GetTestCerts;
using orvik::test::ScratchFolder;

// Checks the central server both inside the test process and as a separate program, using a gRPC
// client of its own. The fixture starts a server, dials it over TLS and gives each test two stubs
// on one channel. A test that needs a certain answer puts it into the server's script before it
// calls, then reads the outcome from the reply, the record file, the list of received calls or the
// store. The script-file tests need no server, and the command-line tests launch the binary, two
// of them learning its port from the start-up line.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A missing file gives an empty vector, which the callers' size checks catch; a line that is not
// whole JSON makes parse throw and fails the test.
std::vector<nlohmann::json> JsonLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// A plain gRPC client, independent of the agent's own channel code.
std::shared_ptr<grpc::Channel> DialServer(int port) {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = ReadText(GetTestCerts().ca);
  grpc::ChannelArguments arguments;
  arguments.SetSslTargetNameOverride("sync");
  return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::SslCredentials(tls), arguments);
}

ScriptedReply Reply(std::string message, std::chrono::milliseconds delay = {}) {
  ScriptedReply reply;
  reply.message = std::move(message);
  reply.delay = delay;
  return reply;
}

void AddShopMetadata(grpc::ClientContext& context) {
  context.AddMetadata("appid", "101010");
  context.AddMetadata("tenantid", "T9");
  context.AddMetadata("shopid", "S3");
}

class CentralPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CentralOptions options;
    options.certFile = GetTestCerts().syncCert;
    options.keyFile = GetTestCerts().syncKey;
    options.shortName = "浴场一号";
    options.recordFile = (scratch_.path() / "record.jsonl").string();
    auto started = CentralServer::Start(options);
    ASSERT_TRUE(started) << started.error().message;
    server_ = std::move(*started);
    auto channel = DialServer(server_->Port());
    syn_ = synpb::SynBaseTableService::NewStub(channel);
    log_ = updatelog::UpdateLogService::NewStub(channel);
  }

  // Sends the rows as one client stream under the shop metadata; an empty vector still makes a
  // call, with no message in it. The result of Write is not looked at, because a call that ended
  // early reports its reason through Finish.
  grpc::Status Upload(const std::vector<synpb::BaseSqlMsg>& rows, synpb::ReplyResponse* reply) {
    grpc::ClientContext context;
    AddShopMetadata(context);
    auto writer = syn_->SyncToServer(&context, reply);
    for (const auto& row : rows) writer->Write(row);
    // Half-closes the stream: a server that reads to the end would otherwise keep waiting for rows
    // while Finish waits for its answer.
    writer->WritesDone();
    return writer->Finish();
  }

  // Appends to rows, and what arrived before a failure stays there, so a test can check rows and
  // status together. The default deadline, the latest time point, amounts to none.
  grpc::Status Download(std::vector<synpb::BaseSqlMsg>* rows,
                        std::chrono::system_clock::time_point deadline = std::chrono::system_clock::time_point::max()) {
    grpc::ClientContext context;
    context.set_deadline(deadline);
    synpb::UpdateTableMsg request;
    request.set_tablename("T_ROOM");
    auto reader = syn_->SyncToClient(&context, request);
    // Read returns false both at a normal end and on a failure; only Finish tells which it was.
    for (synpb::BaseSqlMsg row; reader->Read(&row);) rows->push_back(row);
    return reader->Finish();
  }

  // Declared first so that it is destroyed last: the stubs and the server, which writes its record
  // into this folder, go before it.
  ScratchFolder scratch_;
  std::unique_ptr<CentralServer> server_;
  std::unique_ptr<synpb::SynBaseTableService::Stub> syn_;
  std::unique_ptr<updatelog::UpdateLogService::Stub> log_;
};

TEST_F(CentralPeerTest, RecordsEveryRequestMessageAsAJsonLine) {
  server_->Script().Set(method::SyncToServer, Reply("ok"));
  synpb::BaseSqlMsg row;
  row.set_keyvalue("R1");
  row.set_tablename("T_ROOM");
  row.set_maxverion(42);
  synpb::ReplyResponse reply;
  ASSERT_TRUE(Upload({row, synpb::BaseSqlMsg()}, &reply).ok());
  ASSERT_TRUE(Upload({}, &reply).ok());

  const auto lines = JsonLines(scratch_.path() / "record.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["method"], "/syn.base.table.SynBaseTableService/SyncToServer");
  EXPECT_EQ(lines[0]["metadata"]["shopid"], "S3");
  EXPECT_EQ(lines[0]["metadata"]["tenantid"], "T9");
  // Schema field names; zero values left out; int64 as protobuf's JSON writes it.
  EXPECT_EQ(lines[0]["message"], nlohmann::json({{"keyValue", "R1"}, {"tableName", "T_ROOM"}, {"maxVerion", "42"}}));
  EXPECT_EQ(lines[1]["message"], nlohmann::json::object());
  // The empty stream leaves a line with its metadata and no message.
  EXPECT_EQ(lines[2]["metadata"]["appid"], "101010");
  EXPECT_FALSE(lines[2].contains("message"));

  const auto calls = server_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].messages.size(), 2u);
  EXPECT_TRUE(calls[1].messages.empty());
}

// The standing reply is set first and still comes last: calls 1 and 2 use up the queue, and call 3
// falls back on it. The 50 ms delay of the second reply does not change its turn.
TEST_F(CentralPeerTest, QueuedRepliesComeInTurnBeforeTheStandingOne) {
  server_->Script().Set(method::SyncToServer, Reply("standing"));
  server_->Script().Enqueue(method::SyncToServer, Reply("OK"));
  server_->Script().Enqueue(method::SyncToServer, Reply("ok", std::chrono::milliseconds(50)));
  std::vector<std::string> answers;
  for (int i = 0; i < 3; ++i) {
    synpb::ReplyResponse reply;
    const grpc::Status status = Upload({}, &reply);
    // A failed call becomes a text such as "status 14", so that the comparison below shows it in
    // its place.
    answers.push_back(status.ok() ? reply.message() : "status " + std::to_string(status.error_code()));
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"OK", "ok", "standing"}));
}

TEST_F(CentralPeerTest, DroppedStreamSendsItsRowsThenFails) {
  synpb::BaseSqlMsg row;
  row.set_keyvalue("R1");
  ScriptedReply dropped;
  dropped.rows = {row, row};
  dropped.failure = grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection dropped");
  server_->Script().Set(method::SyncToClient, dropped);

  std::vector<synpb::BaseSqlMsg> rows;
  const grpc::Status status = Download(&rows);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(status.error_message(), "connection dropped");
  EXPECT_EQ(server_->Calls().at(0).messages.at(0), nlohmann::json({{"tableName", "T_ROOM"}}));
}

// Read blocks after the second row, and the one-second deadline is what ends the call; without it
// Download would not return.
TEST_F(CentralPeerTest, StreamHeldOpenAfterItsRowsEndsOnlyWhenTheClientGivesUp) {
  synpb::BaseSqlMsg row;
  row.set_keyvalue("R1");
  ScriptedReply stalled;
  stalled.rows = {row, row};
  stalled.hangAfterRows = true;
  server_->Script().Set(method::SyncToClient, stalled);

  std::vector<synpb::BaseSqlMsg> rows;
  const grpc::Status status = Download(&rows, std::chrono::system_clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
}

// No reply is scripted, so the server's own Hello answers with the short name from the options.
// Two calls give a count of 2, and S4, which never greeted, gives 0.
TEST_F(CentralPeerTest, ReferenceHelloAnswersTheShortNameAndNotesTheShop) {
  for (int i = 0; i < 2; ++i) {
    grpc::ClientContext context;
    AddShopMetadata(context);
    updatelog::LogRequest request;
    request.set_name("启动同步");
    updatelog::LogReply reply;
    ASSERT_TRUE(log_->Hello(&context, request, &reply).ok());
    EXPECT_EQ(reply.message(), "浴场一号");
  }
  EXPECT_EQ(server_->Store().GreetingCount("T9", "S3"), 2);
  EXPECT_EQ(server_->Store().GreetingCount("T9", "S4"), 0);
}

// An object in the file is a standing reply that answers every call; an array is a queue whose
// entries are used once, in order. SyncToClient has three entries, so its fourth call finds
// nothing.
TEST(CentralScriptFile, LoadsRepliesPerMethod) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "script.json";
  // The temporary stream closes at the end of the statement, so the text is on file before it is
  // loaded.
  std::ofstream(path) << R"({
    "/updatelog.UpdateLogService/Hello": {"message": "Shop"},
    "/syn.base.table.SynBaseTableService/SyncToClient": [
      {"rows": [{"keyValue": "R1", "maxVerion": "7"}], "fail": {"code": 14, "message": "gone"}},
      {"hang": true, "delayMs": 10},
      {"rows": [{"keyValue": "R2"}], "hangAfterRows": true}],
    "/autoidproto.AutoIdService/Sync": {"counters": [{"id": "A", "value": 3}]},
    "/updatelog.UpdateLogService/Sync": [{"message": "ok", "answerAfter": 2}],
    "/syn.base.table.SynBaseTableService/SyncToServer": {"message": "ok", "answerAfter": 1}
  })";
  CentralScript script;
  ASSERT_TRUE(LoadScriptFile(path.string(), script));

  auto reply = [&](std::string_view name) {
    ReceivedCall call;
    call.method = name;
    return script.ReplyFor(call);
  };
  EXPECT_EQ(reply(method::Hello)->message, "Shop");
  EXPECT_EQ(reply(method::Hello)->message, "Shop");
  auto first = reply(method::SyncToClient);
  ASSERT_EQ(first->rows.size(), 1u);
  EXPECT_EQ(first->rows[0].maxverion(), 7);
  EXPECT_EQ(first->failure->error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_TRUE(reply(method::SyncToClient)->hang);
  EXPECT_TRUE(reply(method::SyncToClient)->hangAfterRows);
  EXPECT_FALSE(reply(method::SyncToClient));
  EXPECT_EQ(reply(method::AutoIdSync)->counters.at(0).value(), 3);
  EXPECT_EQ(script.ReadLimit(method::AutoIdSync), std::nullopt) << "all messages are read";
  // ReadLimit looks at the next reply without taking it, so it has to be asked before ReplyFor
  // removes the queued entry and its limit of 2.
  EXPECT_EQ(script.ReadLimit(method::UpdateLogSync), 2u);
  EXPECT_EQ(reply(method::UpdateLogSync)->message, "ok");
  EXPECT_EQ(script.ReadLimit(method::UpdateLogSync), std::nullopt) << "the early answer was for one call";
  EXPECT_EQ(script.ReadLimit(method::SyncToServer), 1u);
  EXPECT_EQ(script.ReadLimit(method::SyncToServer), 1u) << "a standing reply answers every call early";
}

// One fault per text: an unknown method, an unknown key, a value of the wrong type, an unknown row
// field, a top level that is no object, and broken JSON.
TEST(CentralScriptFile, RefusesWhatItCannotRead) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "script.json";
  for (const char* text : {
           R"({"/updatelog.UpdateLogService/Helo": {}})",
           R"({"/updatelog.UpdateLogService/Hello": {"mesage": "x"}})",
           R"({"/updatelog.UpdateLogService/Hello": {"message": 5}})",
           R"({"/syn.base.table.SynBaseTableService/SyncToClient": {"rows": [{"noSuchField": 1}]}})",
           R"(["not an object"])",
           R"({ broken)",
       }) {
    std::ofstream(path) << text;
    CentralScript script;
    EXPECT_FALSE(LoadScriptFile(path.string(), script)) << text;
  }
  CentralScript script;
  EXPECT_FALSE(LoadScriptFile((scratch.path() / "missing.json").string(), script));
}

TEST(CentralCommandLine, ServesUntilTerminated) {
  ScratchFolder scratch;
  const auto record = scratch.path() / "record.jsonl";
  orvik::test::ChildProcess central(ORVIK_CENTRAL_BINARY,
                                       {"--port", "0", "--cert", GetTestCerts().syncCert, "--key",
                                        GetTestCerts().syncKey, "--short-name", "Demo", "--record",
                                        record.string(), "--store", (scratch.path() / "store.db").string()});
  const auto ready = central.WaitForLine("listening on ");
  ASSERT_TRUE(ready) << central.Stderr();
  const int port = std::stoi(ready->substr(std::string("listening on ").size()));

  auto log = updatelog::UpdateLogService::NewStub(DialServer(port));
  grpc::ClientContext context;
  updatelog::LogReply reply;
  ASSERT_TRUE(log->Hello(&context, {}, &reply).ok());
  EXPECT_EQ(reply.message(), "Demo");

  // Exit status 0 shows that the program handles SIGTERM and ends by itself; an unhandled signal
  // would kill it. The record is read only after that.
  central.Kill(SIGTERM);
  EXPECT_EQ(central.Wait(), 0);
  const auto lines = JsonLines(record);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["method"], "/updatelog.UpdateLogService/Hello");
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "store.db"));
}

TEST(CentralCommandLine, APortInUseFailsTheStartAtOnce) {
  ScratchFolder scratch;
  // Each process gets its own store, so the port is the one thing the two compete for.
  auto start = [&](const std::string& port, const std::string& store) {
    return std::make_unique<orvik::test::ChildProcess>(
        ORVIK_CENTRAL_BINARY, std::vector<std::string>{"--port", port, "--cert", GetTestCerts().syncCert, "--key",
                                                       GetTestCerts().syncKey, "--store",
                                                       (scratch.path() / store).string()});
  };
  auto first = start("0", "first.db");
  const auto ready = first->WaitForLine("listening on ");
  ASSERT_TRUE(ready) << first->Stderr();
  const std::string port = ready->substr(std::string("listening on ").size());

  auto second = start(port, "second.db");
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_THAT(second->Stderr(), ::testing::HasSubstr("cannot serve on 127.0.0.1:" + port));
  EXPECT_TRUE(first->Running());
}

TEST(CentralCommandLine, RefusesABadCommandLine) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--port", "x", "--cert", "c", "--key", "k"},
                                               std::vector<std::string>{"--port", "0"},
                                               std::vector<std::string>{"--bogus", "1"}}) {
    orvik::test::ChildProcess central(ORVIK_CENTRAL_BINARY, args);
    EXPECT_EQ(central.Wait(), 2);
  }
  // This command line is well formed, but the files it names do not exist, so the start fails with
  // 1 instead of 2.
  orvik::test::ChildProcess missingCert(ORVIK_CENTRAL_BINARY, {"--cert", "no.pem", "--key", "no.key"});
  EXPECT_EQ(missingCert.Wait(), 1);
}

}  // namespace
}  // namespace orvik::central
