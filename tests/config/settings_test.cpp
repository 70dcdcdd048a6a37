/*
 * Tests the per-user settings store: where its files live, their exact JSON layout and file modes,
 * and how loads treat missing, empty or malformed files. SettingsTest gives each test a private
 * HOME and calls resetServerState before and after it, because useServerState changes shared state
 * that getConfigDir and the other path functions follow. Production state sits directly in the
 * settings folder under HOME, and any other server gets servers/<key> inside it. A failed write
 * must leave the old content and no temporary file.
 */
#include "config/settings.h"

#include <filesystem>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fh {
namespace {

const std::string kProd = "https://api.corvane.example";

// Every test gets its own HOME and starts on the production folder.
class SettingsTest : public ::testing::Test {
protected:
    // Member order matters: the folder is built before homeEnv points HOME at it, and HOME is
    // restored before the folder is removed.
    test::TempDir home;
    test::ScopedEnv homeEnv{"HOME", home.path()};
    void SetUp() override { resetServerState(); }
    void TearDown() override { resetServerState(); }
    // settings() gives the settings folder itself, and settings("/x") a path inside it.
    std::string settings(const std::string& rel = "") const { return home / (".framehaul" + rel); }
};

TEST(ServerStateKey, HostLowerCasedAndSanitised) {
    struct Case { const char* in; const char* want; };
    for (auto c : {Case{"https://beta.corvane.example", "beta.corvane.example"},
                   {"http://localhost:8080", "localhost_8080"},
                   {"http://LocalHost:8080/some/path", "localhost_8080"},
                   {"https://Api.Corvane.Example", "api.corvane.example"},
                   {"not a url", "not_a_url"},
                   {"http://[::1]:9000", "___1__9000"},
                   {"https://straße.example", "stra_e.example"},
                   {"", "unknown"}})
        EXPECT_EQ(serverStateKey(c.in), c.want) << c.in;
}

TEST_F(SettingsTest, FolderPerServer) {
    // For production, the settings folder is used as is, with auth.json directly inside.
    useServerState(kProd, kProd);
    EXPECT_EQ(*getConfigDir(), settings());
    EXPECT_EQ(*getAuthFilePath(), settings("/auth.json"));
    // Any other server gets its own folder under servers/, which already exists once its path is
    // asked for.
    useServerState("http://localhost:8080", kProd);
    EXPECT_EQ(*getConfigFilePath(), settings("/servers/localhost_8080/config.json"));
    EXPECT_TRUE(std::filesystem::is_directory(settings("/servers/localhost_8080")));
    // Owner only: the folders hold the login token and the record choices.
    EXPECT_EQ(test::fileMode(settings()), 0700u);
    EXPECT_EQ(test::fileMode(settings("/servers")), 0700u);
    EXPECT_EQ(test::fileMode(settings("/servers/localhost_8080")), 0700u);
    // Only text identical to the production address counts as production, so a differently cased
    // host is another server.
    useServerState("https://API.corvane.example", kProd);
    EXPECT_EQ(*getConfigDir(), settings("/servers/api.corvane.example")) << "exact text decides production";
}

TEST_F(SettingsTest, NoHomeOrUnwritableHome) {
    {
        // An empty HOME counts as undefined. Everything that needs the folder then fails, while
        // configExists simply answers false.
        test::ScopedEnv noHome("HOME", "");
        auto dir = getConfigDir();
        ASSERT_FALSE(dir);
        EXPECT_EQ(dir.error().message(), "failed to get user home directory: $HOME is not defined");
        EXPECT_FALSE(configExists());
        EXPECT_FALSE(loadBatchConfig());
    }
    test::writeFile(home / "file", "");
    // With HOME naming a plain file, creating the settings folder fails, so both path lookups and
    // saves fail.
    test::ScopedEnv fileHome("HOME", home / "file");
    auto dir = getConfigDir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message().rfind("failed to create config directory: mkdir ", 0), 0u)
        << dir.error().message();
    EXPECT_FALSE(saveBatchConfig({}));
}

TEST_F(SettingsTest, BatchConfigLayoutIsExact) {
    // The empty MetadataDir is left out of the file and the quotes in the name are escaped.
    // Members keep a fixed order, and there is no trailing newline.
    BatchUploadConfig r{3, "Home", 7, "Refractor \"80\"", "", true, "2024-03-05T22:14:07+01:00"};
    ASSERT_TRUE(saveBatchConfig(r));
    std::string path = settings("/config.json");
    EXPECT_EQ(test::readFile(path),
              "{\n"
              "  \"locationId\": 3,\n"
              "  \"locationName\": \"Home\",\n"
              "  \"equipmentId\": 7,\n"
              "  \"equipmentName\": \"Refractor \\\"80\\\"\",\n"
              "  \"tutorialShown\": true,\n"
              "  \"lastUsed\": \"2024-03-05T22:14:07+01:00\"\n"
              "}");
    // config.json is written 0644, unlike the owner-only auth.json below.
    EXPECT_EQ(test::fileMode(path), 0644u);
    r.MetadataDir = "/data/nina";
    ASSERT_TRUE(saveBatchConfig(r));
    auto loaded = loadBatchConfig();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->MetadataDir, "/data/nina");
    EXPECT_EQ((*loaded)->EquipmentName, "Refractor \"80\"");
    EXPECT_TRUE((*loaded)->TutorialShown);
    // Once set, metadataDir sits right after equipmentName.
    EXPECT_NE(test::readFile(path).find("\"equipmentName\": \"Refractor \\\"80\\\"\",\n  \"metadataDir\""),
              std::string::npos);
}

TEST_F(SettingsTest, MissingEmptyCorruptAndWronglyTypedConfig) {
    EXPECT_FALSE(configExists());
    // A missing file is no error: the load succeeds and holds an empty optional.
    auto none = loadBatchConfig();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    std::string path = settings("/config.json");
    struct Case { const char* content; const char* want; };
    // Each error names the file kind and then the reader's text; a type mismatch also names the
    // member and the wanted type.
    for (auto c : {Case{"", "failed to parse config file: unexpected end of JSON input"},
                   {"{\"locationId\": \"3\"}",
                    "failed to parse config file: cannot unmarshal string into member \"locationId\" of type int64"},
                   {"[]", "failed to parse config file: cannot unmarshal array into an object"},
                   {"{\"tutorialShown\": 1}",
                    "failed to parse config file: cannot unmarshal number 1 into member \"tutorialShown\" of type bool"}}) {
        test::writeFile(path, c.content);
        EXPECT_TRUE(configExists());
        auto r = loadBatchConfig();
        ASSERT_FALSE(r) << c.content;
        EXPECT_EQ(r.error().message(), c.want);
    }
    // Unknown members are ignored and a null keeps the member's default, so this file loads.
    test::writeFile(path, "{\"locationId\": 4, \"unknown\": [1,2], \"equipmentName\": null}");
    auto ok = loadBatchConfig();
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->LocationID, 4);
    deleteConfig();
    EXPECT_FALSE(configExists());
    deleteConfig();  // a missing file is no error
}

TEST_F(SettingsTest, PreferencesOmitEmptyMembers) {
    // savePreferences prints where it saved, so stdout is captured to check that line.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(savePreferences(1, "Home", 2, "RC8", "", ""));
    std::string printed = testing::internal::GetCapturedStdout();
    std::string path = settings("/preferences.json");
    EXPECT_EQ(printed, "\nPreferences saved to: " + path + "\n");
    std::string text = test::readFile(path);
    // An empty metadata folder and empty frame types are omitted, while lastUsed is filled in by
    // the save itself although no time is passed.
    EXPECT_EQ(text.find("metadataDir"), std::string::npos);
    EXPECT_EQ(text.find("frameTypes"), std::string::npos);
    EXPECT_NE(text.find("\"equipmentName\": \"RC8\",\n  \"lastUsed\": \""), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(savePreferences(1, "Home", 2, "RC8", "/nina", "light,flat"));
    testing::internal::GetCapturedStdout();
    auto p = loadSavedPreferences();
    ASSERT_TRUE(p && *p);
    EXPECT_EQ((*p)->FrameTypes, "light,flat");
    EXPECT_EQ((*p)->MetadataDir, "/nina");
    EXPECT_FALSE((*p)->LastUsed.empty());

    test::writeFile(path, "{");
    auto bad = loadSavedPreferences();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind("failed to parse preferences file: ", 0), 0u);
}

TEST_F(SettingsTest, UpdateStateToleratesCorruptionAndOmitsEmpty) {
    // loadUpdateState gives a value, never an error: a missing or unreadable file yields empty
    // fields.
    EXPECT_EQ(loadUpdateState().SkipVersion, "");
    // Saving null writes nothing and creates no file.
    ASSERT_TRUE(saveUpdateState(nullptr));
    EXPECT_FALSE(std::filesystem::exists(settings("/update.json")));
    // Empty members are omitted, so the empty middle field leaves no key.
    UpdateState s{"2024-03-05T22:14:07+01:00", "", "n-7"};
    ASSERT_TRUE(saveUpdateState(&s));
    EXPECT_EQ(test::readFile(settings("/update.json")),
              "{\n  \"lastServerCheck\": \"2024-03-05T22:14:07+01:00\",\n  \"lastNoticeId\": \"n-7\"\n}");
    EXPECT_EQ(loadUpdateState().LastNoticeID, "n-7");
    test::writeFile(settings("/update.json"), "garbage");
    // Garbage reads back as an empty state.
    EXPECT_EQ(loadUpdateState().LastNoticeID, "");
    UpdateState empty;
    ASSERT_TRUE(saveUpdateState(&empty));
    // With every field empty, the file is just {} with no newline.
    EXPECT_EQ(test::readFile(settings("/update.json")), "{}");
}

TEST_F(SettingsTest, AuthFileIsPrivate) {
    SavedAuth a{"secret-token", "http://localhost:8080", "ada", "2030-01-01T00:00:00Z", "2026-12-16T10:00:00Z"};
    ASSERT_TRUE(writeSavedAuth(a));
    std::string path = settings("/auth.json");
    // auth.json holds the login token, so it is written 0600, for the owner only.
    EXPECT_EQ(test::fileMode(path), 0600u);
    EXPECT_EQ(test::readFile(path),
              "{\n  \"apiToken\": \"secret-token\",\n  \"baseUrl\": \"http://localhost:8080\",\n"
              "  \"username\": \"ada\",\n  \"expiresAt\": \"2030-01-01T00:00:00Z\",\n"
              "  \"savedAt\": \"2026-12-16T10:00:00Z\"\n}");
    // Reading back the text just written shows that the write and decode formats agree.
    auto back = decodeSavedAuth(test::readFile(path));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Username, "ada");
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFile) {
    BatchUploadConfig r{3, "Home", 7, "RC8", "", false, "t"};
    ASSERT_TRUE(saveBatchConfig(r));
    std::string before = test::readFile(settings("/config.json"));
    // A file-size limit makes the write fail (EFBIG) for every user, root included: permission
    // bits would not stop root, and CI runs as root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns the over-limit write into an EFBIG error instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    // 16 bytes is smaller than the new JSON, so the write fails partway.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    r.LocationName = "Elsewhere";
    auto bad = saveBatchConfig(r);
    // The limit and the handler are restored before any ASSERT, since a failing ASSERT returns
    // early and would leave them set.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind("failed to write config file: ", 0), 0u) << bad.error().message();
    EXPECT_NE(bad.error().message().find("file too large"), std::string::npos) << bad.error().message();
    // The old content must stay byte for byte, and config.json must be the only entry in the
    // folder.
    EXPECT_EQ(test::readFile(settings("/config.json")), before);
    for (const auto& e : std::filesystem::directory_iterator(settings()))
        EXPECT_EQ(e.path().filename(), "config.json") << "no temporary file is left behind";
}

}  // namespace
}  // namespace fh
