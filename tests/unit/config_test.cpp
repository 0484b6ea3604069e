#include <gmock/gmock.h>
// Settings from config.json, System.ini and the built-in defaults.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "config/connection_string.h"
#include "config/ini_file.h"
#include "config/parse_db_file.h"
#include "config/settings.h"
#include "support/agent_folder.h"
#include "support/scratch_folder.h"

namespace orvik {

// For the expectations below (gtest finds these by argument-dependent lookup).
bool operator==(const DbSettings& a, const DbSettings& b) {
  // Compares all the fields the tables below fill in. A field added to DbSettings has to be added
  // here and in PrintTo, or a wrong value in it would go unnoticed.
  return a.Server == b.Server && a.DbName == b.DbName && a.User == b.User && a.Password == b.Password &&
         a.Port == b.Port;
}

// GoogleTest calls this when a comparison fails, so the message shows readable fields instead of
// raw bytes.
void PrintTo(const DbSettings& db, std::ostream* out) {
  *out << db.Server << " " << db.DbName << " " << db.User << " " << db.Password << " " << db.Port;
}

namespace {

namespace fs = std::filesystem;

// std::tolower is undefined for negative values, hence the cast to unsigned char first. It works
// byte by byte, which is enough for the hex text it is used on.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value reads as host, optional comma and port, optional backslash and instance, then a colon
// and the database name; whatever follows a second colon is dropped. Without a port it is 1433.
TEST(ParseDbFile, FollowsTheLocationGrammar) {
  struct Case {
    const char* file;
    const char* server;
    int port;
    const char* db;
  };
  // The port counts only when it stands before the backslash. PC01,1500\SQLEXPRESS gives port 1500
  // and the server is put together again as PC01\SQLEXPRESS, whereas in PC01\SQLEXPRESS,1500 the
  // comma stays part of the server and the port is 1433. A port that is no number from 1 to 65535
  // does not fail the parse but comes out as 0, as with x, -1500 and 65536.
  const Case cases[] = {
      {"127.0.0.1:KPLNSDB", "127.0.0.1", 1433, "KPLNSDB"},
      {"192.168.0.5,1500:ShopDB", "192.168.0.5", 1500, "ShopDB"},
      {".\\SQLEXPRESS:ShopDB", ".\\SQLEXPRESS", 1433, "ShopDB"},
      {"PC01,1500\\SQLEXPRESS:ShopDB", "PC01\\SQLEXPRESS", 1500, "ShopDB"},
      {"PC01\\SQLEXPRESS,1500:ShopDB", "PC01\\SQLEXPRESS,1500", 1433, "ShopDB"},
      {"PC01:ShopDB:old", "PC01", 1433, "ShopDB"},
      {"PC01,x:ShopDB", "PC01", 0, "ShopDB"},
      {"PC01,:ShopDB", "PC01", 0, "ShopDB"},
      {"PC01,-1500:ShopDB", "PC01", 0, "ShopDB"},
      {"PC01,65536:ShopDB", "PC01", 0, "ShopDB"},
      {"PC01,65535:ShopDB", "PC01", 65535, "ShopDB"},
      // a Windows path after the database name: its drive letter and backslashes stay out
      {"127.0.0.1:ShopDB:D:\\KELVO\\Data\\Shop.mdf", "127.0.0.1", 1433, "ShopDB"},
      {"PC01\\SQLEXPRESS:ShopDB:D:\\KELVO\\Shop.mdf", "PC01\\SQLEXPRESS", 1433, "ShopDB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DbLocation location = parseDbFile(c.file).value();
    EXPECT_EQ(location.Server, c.server);
    EXPECT_EQ(location.Port, c.port);
    EXPECT_EQ(location.DbName, c.db);
  }
}

// Either the colon is missing or nothing stands behind it. In PC01::x the name is the empty piece
// between the two colons, and x does not take its place. The error repeats the value whole, so the
// reader can find it in the file.
TEST(ParseDbFile, RefusesAValueThatNamesNoDatabase) {
  for (const char* file : {"", "PC01", "PC01\\SQLEXPRESS", "PC01:", "PC01::x"}) {
    Result<DbLocation> location = parseDbFile(file);
    ASSERT_FALSE(location.has_value()) << file;
    EXPECT_EQ(location.error().message, "System.ini 中数据库位置无效: " + std::string(file));
  }
}

// The text mixes a byte-order mark, both kinds of line ending, comments and quotes. Bytes that are
// not UTF-8 must come through unchanged.
TEST(IniFile, AppliesTheCommentAndQuoteRules) {
  IniFile ini = IniFile::Parse(
                    "\xEF\xBB\xBF; KELVO settings\r\n"
                    "[DataBase]\r\n"
                    "Plain =  value with blanks  \r\n"
                    "Hash=abc # note\n"
                    "Semi=abc;note\n"
                    "Single='quoted'\n"
                    "Double=\"quoted\"  ; note\n"
                    "Mixed='quoted\"\n"
                    "QuotedSemi=\"a;b\"\n"
                    "Empty=\n"
                    "Bytes=\xD6\xD0\xCE\xC4\n"
                    "# comment\n"
                    "\n"
                    "[Other]\n"
                    "Plain=other\n")
                    .value();
  // Comments are cut before quotes are looked at. QuotedSemi therefore loses everything from the
  // semicolon on, and the opening quote left over stays because it has no partner. Quotes go only
  // as a matching pair, so Mixed keeps both of its marks. A key that is not there reads the same
  // as one with an empty value.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Plain", "value with blanks"}, {"Hash", "abc"},          {"Semi", "abc"},   {"Single", "quoted"},
      {"Double", "quoted"},           {"Mixed", "'quoted\""},   {"QuotedSemi", "\"a"}, {"Empty", ""},
      {"Bytes", "\xD6\xD0\xCE\xC4"},  {"Missing", ""},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(ini.Get("DataBase", key), value) << key;
  EXPECT_EQ(ini.Get("Other", "Plain"), "other");
  EXPECT_EQ(ini.Get("database", "Plain"), "");  // names are matched exactly
  EXPECT_EQ(ini.Get("DataBase", "plain"), "");
}

// A section without its closing bracket, a line without an equals sign and a line without a key
// each fail the whole file.
TEST(IniFile, RefusesLinesItCannotRead) {
  for (const char* text : {"[DataBase\nFile=a:b\n", "[DataBase]\njust words\n", "[DataBase]\n=value\n"}) {
    EXPECT_FALSE(IniFile::Parse(text).has_value()) << text;
  }
}

// Both texts have the same fields in the same order and differ only in the password, so a log line
// can still be compared with the real connection string.
TEST(ConnectionString, MasksThePasswordForTheLog) {
  DbSettings db{.Server = "PC01\\SQLEXPRESS", .DbName = "ShopDB", .User = "kelvo", .Password = "s3cret", .Port = 1500};
  EXPECT_EQ(ConnectionString(db),
            "server=PC01\\SQLEXPRESS;user id=kelvo;password=s3cret;database=ShopDB;port=1500;encrypt=disable");
  EXPECT_EQ(MaskedConnectionString(db),
            "server=PC01\\SQLEXPRESS;user id=kelvo;password=******;database=ShopDB;port=1500;encrypt=disable");
}

// Real files in a scratch folder for each case.
class SettingsFilesTest : public ::testing::Test {
 protected:
  // Binary mode keeps byte-order marks and line endings exactly as the test gives them. The
  // temporary stream closes at the end of its statement, so the file is complete before its path
  // is handed out.
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
    return dir_.path() / name;
  }
  // Only builds the path. The file is absent as long as the test has not written, or has removed,
  // one of that name.
  fs::path Missing(const std::string& name) { return dir_.path() / name; }

  test::ScratchFolder dir_;
};

// The database location comes from System.ini, and the login is taken from there only if user and
// password can both be decrypted.
TEST_F(SettingsFilesTest, WhichSourceWinsForTheDatabase) {
  // These values differ from the built-in ones and from those in System.ini, so each expected
  // field shows which source it came from.
  const std::string config = R"({"DbConfig":{"Server":"cfg-host","DbName":"CfgDb","User":"cfguser",
                                 "Password":"cfgpw","Port":9}})";
  const std::string location = "[DataBase]\nFile=PC01,1500:ShopDB\n";
  const std::string goodUser = "UserName=" + test::KelvoCipher("kelvo") + "\n";
  const std::string goodPassword = "Password=" + test::KelvoCipher("s3cret") + "\n";
  const DbSettings defaults{"127.0.0.1", "KPLNSDBLocal", "sa", "marlock", 1433};

  struct Case {
    const char* name;
    std::optional<std::string> ini;  // nothing: no System.ini
    DbSettings expected;
  };
  // When one half of the login cannot be decrypted, that half takes the built-in value and the
  // other half stays as config.json has it, even if its own cipher was good. An unreadable user
  // thus gives sa with cfgpw, and an unreadable password gives cfguser with the built-in password.
  // With System.ini absent or malformed, the built-in database settings apply and those in
  // config.json are passed over.
  const Case cases[] = {
      {"both readable", location + goodUser + goodPassword, {"PC01", "ShopDB", "kelvo", "s3cret", 1500}},
      {"user not hex", location + "UserName=XYZ1\n" + goodPassword, {"PC01", "ShopDB", "sa", "cfgpw", 1500}},
      {"user odd length", location + "UserName=ABC\n" + goodPassword, {"PC01", "ShopDB", "sa", "cfgpw", 1500}},
      {"password bad", location + goodUser + "Password=0G\n", {"PC01", "ShopDB", "cfguser", "marlock", 1500}},
      {"empty login", location + "UserName=\nPassword=\n", {"PC01", "ShopDB", "", "", 1500}},
      {"quoted lower-case cipher", location + "UserName='" + Lower(test::KelvoCipher("管理员")) + "'\n" + goodPassword,
       {"PC01", "ShopDB", "管理员", "s3cret", 1500}},
      {"no System.ini", std::nullopt, defaults},
      {"malformed System.ini", "[DataBase\nFile=PC01:ShopDB\n", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    fs::path ini = c.ini ? Write("System.ini", *c.ini) : Missing("System.ini");
    ASSERT_TRUE(LoadSettings(Write("config.json", config), ini, settings).has_value());
    EXPECT_EQ(settings.DbConfig, c.expected);
    // The case without System.ini would otherwise read the file of the case before it.
    fs::remove(dir_.path() / "System.ini");
  }
}

// Unlike an absent or malformed System.ini, one that parses but names no database stops the load
// instead of falling back. The absent config.json plays no part in that, since it is allowed to be
// missing.
TEST_F(SettingsFilesTest, SystemIniWithoutADatabaseIsAnError) {
  for (const char* ini : {"[DataBase]\nFile=PC01\n", "[DataBase]\nUserName=AB\n", "[Other]\nFile=PC01:Db\n"}) {
    Settings settings;
    Result<void> loaded = LoadSettings(Missing("config.json"), Write("System.ini", ini), settings);
    ASSERT_FALSE(loaded.has_value()) << ini;
    EXPECT_TRUE(loaded.error().message.starts_with("System.ini 中数据库位置无效: ")) << loaded.error().message;
  }
}

// The cipher key from config.json must be in place before System.ini is decrypted, because the
// user name here is encrypted with it. The group and its keys are found in any letter case.
TEST_F(SettingsFilesTest, DeploymentGroupGivesKeyAndDefaultPassword) {
  fs::path config = Write("config.json", R"({"deployment":{"CipherKey":"other-key","DEFAULTPASSWORD":"fallback",
      "RestToken":"tok","AlertChatID":"c1","NoticeChatID":"c2","AlertRelayURL":"http://127.0.0.1:1/r"}})");
  Settings settings;
  // A single hex digit is half a byte, so this password cannot be decrypted and the default from
  // the group steps in.
  const std::string ini = "[DataBase]\nFile=PC01:Db\nUserName=" + test::KelvoCipher("kelvo", "other-key") + "\nPassword=0\n";
  ASSERT_TRUE(LoadSettings(config, Write("System.ini", ini), settings).has_value());
  EXPECT_EQ(settings.DbConfig.User, "");  // the password failed, so the user stays config.json's (none)
  EXPECT_EQ(settings.DbConfig.Password, "fallback");
  EXPECT_EQ(settings.Deployment.RestToken, "tok");
  EXPECT_EQ(settings.Deployment.AlertChatID, "c1");
  EXPECT_EQ(settings.Deployment.NoticeChatID, "c2");
  EXPECT_EQ(settings.Deployment.AlertRelayURL, "http://127.0.0.1:1/r");
  // A key the group leaves out keeps its built-in value.
  EXPECT_EQ(settings.Deployment.AppID, DeploymentSettings{}.AppID);

  const std::string goodIni = "[DataBase]\nFile=PC01:Db\nUserName=" + test::KelvoCipher("kelvo", "other-key") +
                              "\nPassword=" + test::KelvoCipher("pw", "other-key") + "\n";
  // With both halves readable the same settings object now takes user and password from
  // System.ini, and nothing of the earlier fallback remains.
  ASSERT_TRUE(LoadSettings(config, Write("System.ini", goodIni), settings).has_value());
  EXPECT_EQ(settings.DbConfig.User, "kelvo");
  EXPECT_EQ(settings.DbConfig.Password, "pw");
}

TEST_F(SettingsFilesTest, DeploymentGroupGivesTheSizeLimits) {
  Settings settings;
  ASSERT_TRUE(DecodeConfig("{}", settings));
  EXPECT_EQ(settings.Deployment.MaxDownloadBytes, int64_t{4} << 30);
  EXPECT_EQ(settings.Deployment.MaxUnpackedBytes, int64_t{16} << 30);
  EXPECT_EQ(settings.Deployment.MaxArchiveEntries, 100000);
  EXPECT_EQ(settings.Deployment.MinFreeDiskBytes, int64_t{256} << 20);

  ASSERT_TRUE(DecodeConfig(R"({"Deployment":{"maxdownloadbytes":1000,"MaxUnpackedBytes":8589934592,
      "MaxArchiveEntries":20,"MinFreeDiskBytes":0}})", settings));
  EXPECT_EQ(settings.Deployment.MaxDownloadBytes, 1000);
  EXPECT_EQ(settings.Deployment.MaxUnpackedBytes, int64_t{8} << 30);
  EXPECT_EQ(settings.Deployment.MaxArchiveEntries, 20);
  EXPECT_EQ(settings.Deployment.MinFreeDiskBytes, 0);

  for (const char* refused : {R"({"Deployment":{"MaxDownloadBytes":-1}})", R"({"Deployment":{"MaxArchiveEntries":"10"}})",
                              R"({"Deployment":{"MinFreeDiskBytes":1.5}})"}) {
    EXPECT_FALSE(DecodeConfig(refused, settings)) << refused;
  }
}

// The server and port fall back to the built-in values whenever they are absent or empty. The key
// file does so only when config.json cannot be used at all: a readable file without a Key group
// leaves Pem empty.
TEST_F(SettingsFilesTest, EndpointsAndKeyFromConfigJson) {
  const DeploymentSettings builtIn;
  struct Case {
    const char* name;
    std::optional<std::string> json;
    SyncSettings sync;
    KeySettings key;
  };
  // In the last cases the fault sits in DbConfig, after a good SyncConfig, and yet central:81 is
  // not used: one value of the wrong kind sends the server, port and key file back to the built-in
  // ones. 1e400 is valid JSON but larger than a double can hold, so it counts as such a fault.
  const Case cases[] = {
      {"no config.json", std::nullopt, {builtIn.CentralServer, ":1357"}, {"", "./keys/server.pem"}},
      {"keys in any case", R"({"syncconfig":{"SERVER":"central:81","httpport":":9000"},"KEY":{"pem":"a.pem","key":"k"}})",
       {"central:81", ":9000"}, {"k", "a.pem"}},
      {"no Key group", R"({"SyncConfig":{"Server":"central:81"}})", {"central:81", ":1357"}, {"", ""}},
      {"saved with a byte-order mark", "\xEF\xBB\xBF{\"SyncConfig\":{\"Server\":\"central:81\"}}",
       {"central:81", ":1357"}, {"", ""}},
      {"empty values", R"({"SyncConfig":{"Server":"","HTTPPort":""},"Unknown":{"x":1}})",
       {builtIn.CentralServer, ":1357"}, {"", ""}},
      {"not JSON", "{\"SyncConfig\":", {builtIn.CentralServer, ":1357"}, {"", "./keys/server.pem"}},
      {"empty file", "", {builtIn.CentralServer, ":1357"}, {"", "./keys/server.pem"}},
      {"not an object", "[1,2]", {builtIn.CentralServer, ":1357"}, {"", "./keys/server.pem"}},
      {"port as text", R"({"SyncConfig":{"Server":"central:81"},"DbConfig":{"Port":"1433"}})",
       {builtIn.CentralServer, ":1357"}, {"", "./keys/server.pem"}},
      {"a number beyond any double", R"({"SyncConfig":{"Server":"central:81"},"DbConfig":{"Port":1e400}})",
       {builtIn.CentralServer, ":1357"}, {"", "./keys/server.pem"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    loadConfig(c.json ? Write("config.json", *c.json) : Missing("config.json"), settings);
    EXPECT_EQ(settings.SyncConfig.Server, c.sync.Server);
    EXPECT_EQ(settings.SyncConfig.HTTPPort, c.sync.HTTPPort);
    EXPECT_EQ(settings.Key.Key, c.key.Key);
    EXPECT_EQ(settings.Key.Pem, c.key.Pem);
    fs::remove(dir_.path() / "config.json");
  }
}

// The database group is cleared before decoding and then filled in file order. Password is read,
// Port fails on 1.5, and User and Key behind it are never reached.
TEST_F(SettingsFilesTest, DecodingThatFailsPartWayKeepsWhatCameBefore) {
  Settings settings;
  settings.DbConfig.User = "from an earlier load";
  loadConfig(Write("config.json", R"({"DbConfig":{"Password":"pw","Port":1.5,"User":"late"},"Key":{"Pem":"x"}})"),
             settings);
  EXPECT_EQ(settings.DbConfig.Password, "pw");
  EXPECT_EQ(settings.DbConfig.User, "");  // cleared, never reached
  EXPECT_EQ(settings.DbConfig.Port, 0);
  // The built-in path, not x, because the decoding failed.
  EXPECT_EQ(settings.Key.Pem, "./keys/server.pem");

  // A later good load starts from a cleared group too, so the password of the failed load does not
  // linger.
  loadConfig(Write("config.json", R"({"DbConfig":{"Port":1500,"Server":"cfg"}})"), settings);
  EXPECT_EQ(settings.DbConfig.Port, 1500);
  EXPECT_EQ(settings.DbConfig.Server, "cfg");
  EXPECT_EQ(settings.DbConfig.Password, "");
}

// What the people who install the agent read when config.json is wrong: the file and the place,
// never the text around it (it may hold the token), and which settings fell back.
TEST_F(SettingsFilesTest, AFaultyConfigJsonIsNamedWithLineAndColumn) {
  const fs::path file = Write("config.json", "{\n  \"Deployment\": {\"RestToken\": \"tok-123\"},\n  \"Key\" {}\n}");
  Settings settings;
  ::testing::internal::CaptureStdout();
  loadConfig(file, settings);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, ::testing::HasSubstr("无法取得数据库配置！" + file.string() +
                                        ": json: syntax error at line 3, column 9\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("\terror\t"));
  EXPECT_THAT(log, ::testing::HasSubstr("配置文件无法使用，正在使用内置设置"));
  // As JSON: a Windows path's backslashes are escaped.
  EXPECT_THAT(log, ::testing::HasSubstr("{\"文件\":" + nlohmann::json(file.string()).dump() + "}"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("tok-123")));
  EXPECT_EQ(settings.Deployment.RestToken, "");

  const Result<void> firstLine = DecodeConfig("[1,", settings);
  EXPECT_EQ(firstLine.error().message, "json: syntax error at line 1, column 4");
}

// Names are given as the file spells them, with their group in front. An unknown group is named
// once, without listing the keys inside it, so the Server under SyncConfg does not appear.
TEST_F(SettingsFilesTest, UnknownKeysAreNamedInOneWarning) {
  const std::string text = R"({"SyncConfg":{"Server":"central:81"},"syncconfig":{"HTTPPorts":":9000","server":"c:81"},
                              "Key":{"Pem":"a.pem"},"Deployment":{"RestTokn":"secret"}})";
  EXPECT_EQ(UnknownConfigKeys(text),
            (std::vector<std::string>{"SyncConfg", "syncconfig.HTTPPorts", "Deployment.RestTokn"}));
  EXPECT_TRUE(UnknownConfigKeys(R"({"dbconfig":{"PORT":1}})").empty());
  // Text that does not parse gives no names, so a syntax fault is not followed by misleading
  // spelling advice.
  EXPECT_TRUE(UnknownConfigKeys("not json").empty());

  Settings settings;
  ::testing::internal::CaptureStdout();
  loadConfig(Write("config.json", text), settings);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, ::testing::HasSubstr("\twarn\t"));
  EXPECT_THAT(log, ::testing::HasSubstr(
                       "配置文件中有不认识的设置，已忽略（请检查拼写）：SyncConfg, syncconfig.HTTPPorts, Deployment.RestTokn"));
  // Only the name of an unknown key is logged. Its value may be a token stored under a mistyped
  // name.
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("secret")));
}

// config.json's login is not used once System.ini's deciphers: the log says which login is in
// force and warns when config.json's differs, naming no password.
TEST_F(SettingsFilesTest, ALoginInConfigJsonThatIsNotUsedIsWarnedOf) {
  const std::string ini = "[DataBase]\nFile=PC01:ShopDB\nUserName=" + test::KelvoCipher("kelvo") +
                          "\nPassword=" + test::KelvoCipher("s3cret") + "\n";
  const std::string warning = "config.json 的 DbConfig 登录（{}）与 System.ini 的不同，不会被使用：使用的是 System.ini 的登录，用户名 kelvo";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"DbConfig":{"User":"kelvo","Password":"fixed-pw"}})", "密码"},
      {R"({"DbConfig":{"User":"sa","Password":"s3cret"}})", "用户名 sa"},
      {R"({"DbConfig":{"User":"sa","Password":"fixed-pw"}})", "用户名 sa和密码"},
      {R"({"DbConfig":{"User":"kelvo","Password":"s3cret"}})", ""},
      {R"({"DbConfig":{"User":"","Password":""}})", ""},
  };
  std::string all;  // the same entry again within a minute is only counted
  for (const auto& [config, differing] : cases) {
    SCOPED_TRACE(config);
    Settings settings;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadSettings(Write("config.json", config), Write("System.ini", ini), settings).has_value());
    const std::string log = ::testing::internal::GetCapturedStdout();
    all += log;
    if (differing.empty()) {
      EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("\twarn\t")));
    } else {
      EXPECT_THAT(log, ::testing::HasSubstr("\twarn\t"));
      EXPECT_THAT(log, ::testing::HasSubstr(fmt::format(fmt::runtime(warning), differing)));
    }
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("fixed-pw")));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("s3cret")));
  }
  EXPECT_THAT(all, ::testing::HasSubstr("\tinfo\tconfig/load_ini.cpp"));
  EXPECT_THAT(all, ::testing::HasSubstr("数据库登录取自 System.ini\t{\"用户名\":\"kelvo\"}"));
}

}  // namespace
}  // namespace orvik
