// The first run: the setup wizard with answers fed on standard input, against the local test
// server, with a stand-in browser that follows the login page's redirect.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/devserver.h"
#include "support/fits_builder.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

const std::string kBin = FRAMEHAUL_BIN;

// Each test gets a fresh TempDir as HOME, so stored logins, configs and frames never leak between
// tests.
class FirstRun : public ::testing::Test {
protected:
    test::TempDir home;
    // Members are initialised in declaration order, so this must stay below home. It is the file a
    // DevServer started with --record fills with the uploads it received.
    std::string record = home / "received.json";

    // Puts the binary in front of args as argv[0] and gives the child a small environment: HOME,
    // the server URL, PATH with the opener folder searched first, and the opener mode (default
    // "follow").
    test::ProcessResult run(const test::DevServer& server, std::vector<std::string> args, const std::string& input,
                            const std::string& opener = "follow") {
        args.insert(args.begin(), kBin);
        return test::runProcess(args,
                                {{"HOME", home.path()},
                                 {"CORVANE_SERVER", server.url()},
                                 {"PATH", test::fakeOpenerDir(home.path()) + ":" + std::getenv("PATH")},
                                 {"FH_OPENER_MODE", opener}},
                                input);
    }
    // The settings folder is derived from both HOME and the server URL, so each DevServer in a
    // test has its own config.json.
    std::string configFile(const test::DevServer& s) { return test::settingsFolder(home.path(), s.url()) + "/config.json"; }
    // Parses the whole file as JSON, so call it only once the wizard should have written the file.
    nlohmann::json stored(const test::DevServer& s) { return nlohmann::json::parse(test::readFile(configFile(s))); }
    // Writes n minimal FITS files into home/data, each differing only in FRAMENO. For example, i =
    // 3 gives data/M31_0003.fits with FRAMENO 3.
    void frames(int n) {
        for (int i = 1; i <= n; ++i) {
            // No gear keywords: nothing contradicts the stored equipment.
            std::vector<std::string> cards{test::card("SIMPLE", "T"), test::card("BITPIX", "16"),
                                           test::card("OBJECT", "'M31'"), test::card("IMAGETYP", "'Light Frame'"),
                                           test::card("EXPTIME", "300."),
                                           test::card("DATE-OBS", "'2024-03-05T21:14:07'"),
                                           test::card("FRAMENO", std::to_string(i))};
            test::writeFile(home / ("data/M31_000" + std::to_string(i) + ".fits"), test::fitsFile(cards, 2880));
        }
    }
};

// The answers "\n\n2\n1\n" mean: Enter at the tutorial prompt, Enter to open the browser, location
// 2 (Dark Site, id 4) and equipment 1 (Main, id 11). The data folder argument makes the same run
// upload after the wizard.
TEST_F(FirstRun, WalksFromLoginToStoredDefaultsThenUploads) {
    test::DevServer server({"--seed", test::writeSeed(home.path()), "--record", record});
    frames(5);
    auto r = run(server, {home / "data"}, "\n\n2\n1\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The prompt is followed straight by a newline because the piped answer is never echoed into
    // the captured output.
    std::string tutorialPrompt = "Press Enter to continue (or type 'skip' to skip tutorial permanently): \n";
    EXPECT_NE(r.out.find("|                       framehaul v1.1.0                       |\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  framehaul -tui /path/to/fits\n" + tutorialPrompt +
                         "=== Step 1: Authentication ===\n"
                         "You need to log in to Corvane to use this tool.\n"
                         "A browser window will open for you to authenticate.\n\n"
                         "Press Enter to open browser... Opening browser for authentication...\n"),
              std::string::npos)
        << r.out;
    // Record 13 has an empty name, so its line shows two spaces before the parenthesis. The second
    // "Authenticated as" comes from the upload run that follows the wizard.
    EXPECT_NE(r.out.find("Authenticated as: ada\nAuthentication successful!\n\n"
                         "=== Step 2: Default Location ===\n"
                         "Select your default observing location.\n"
                         "(You can override this per-upload with -location-id or -location-name)\n\n"
                         "  1. Home - Backyard pier\n"
                         "  2. Dark Site - Lat: 47.5000, Lon: 12.1000\n\n"
                         "Select location number: Selected: Dark Site\n\n"
                         "=== Step 3: Default Equipment ===\n"
                         "Select your default equipment setup.\n"
                         "(You can override this per-upload with -equipment-id or -equipment-name)\n\n"
                         "  1. Main (Esprit 100ED / ZWO ASI2600MM Pro)\n"
                         "  2. Main (RedCat 51 / ZWO ASI585MC Pro)\n"
                         "  3.  (Alpha / Beta)\n\n"
                         "Select equipment number: Selected: Main\n\n"
                         "=== Setup Complete! ===\n"
                         "Config saved to: " + configFile(server) + "\n\n"
                         "You can now run:\n"
                         "  framehaul /path/to/fits/directory\n"
                         "  framehaul -dir /path/to/fits -metadata-dir /path/to/nina\n"
                         "  framehaul -tui /path/to/fits\n"
                         "Authenticated as: ada\n"),
              std::string::npos)
        << r.out;

    auto config = stored(server);
    EXPECT_EQ(config["locationId"], 4);
    EXPECT_EQ(config["locationName"], "Dark Site");
    EXPECT_EQ(config["equipmentId"], 11);
    EXPECT_EQ(config["equipmentName"], "Main");
    // tutorialShown stays false because the tutorial prompt got a plain Enter, not "skip".
    EXPECT_EQ(config["tutorialShown"], false);
    EXPECT_FALSE(config.contains("metadataDir"));
    // lastUsed must be ISO 8601 to the second, ending in Z or a ±hh:mm offset.
    EXPECT_TRUE(std::regex_match(config["lastUsed"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
    EXPECT_EQ(test::fileMode(configFile(server)), 0644u);

    // The frames of the same run went to the stored defaults.
    auto uploads = nlohmann::json::parse(test::readFile(record))["uploads"];
    // One recorded upload per frame written by frames(5). The first upload must carry the ids just
    // stored.
    ASSERT_EQ(uploads.size(), 5u);
    EXPECT_EQ(uploads[0]["location"], 4);
    EXPECT_EQ(uploads[0]["equipment"], 11);

    // The next run goes straight to work.
    auto next = run(server, {"-list-locations"}, "", "none");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out.find("=== Step"), std::string::npos);
}

// A login is already stored, yet the wizard still opens the browser. Answers 1 and 3 pick Home and
// the nameless record 13. With no folder or listing requested, the output must end with the
// wizard's closing help lines.
TEST_F(FirstRun, AlwaysLogsInAfreshAndEndsWhenNothingElseIsAsked) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    test::writeStoredLogin(home.path(), server.url());
    auto r = run(server, {}, "\n\n1\n3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Opening browser for authentication...\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("  framehaul -tui /path/to/fits\n")) << "nothing runs after the wizard";
    auto auth = test::readFile(test::settingsFolder(home.path(), server.url()) + "/auth.json");
    // auth.json must no longer contain the seeded token, because the fresh login overwrote it.
    EXPECT_EQ(auth.find(test::kSeedToken), std::string::npos) << "the new login replaced the stored one";
    EXPECT_EQ(stored(server)["equipmentId"], 13);
    // An empty equipment name is stored as-is rather than replaced by anything.
    EXPECT_EQ(stored(server)["equipmentName"], "");
}

// Names from the server reach the terminal with their control characters made visible.
TEST_F(FirstRun, HostileRecordNamesAreShownSafely) {
    std::string seed = test::readFile(test::writeSeed(home.path()));
    seed.replace(seed.find("Dark Site"), 9, "Dark\\u001b[2J\\u0007 Site\\u202e");
    seed.replace(seed.find("\"Alpha\""), 7, "\"Alpha\\u009b31m\\u0000\"");
    test::writeFile(home / "hostile-seed.json", seed);
    test::DevServer server({"--seed", home / "hostile-seed.json"});
    auto r = run(server, {}, "\n\n2\n3\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Each control character becomes U+FFFD. The printable text around it, such as "[2J" and
    // "31m", stays as it was.
    EXPECT_NE(r.out.find("  2. Dark\uFFFD[2J\uFFFD Site\uFFFD - "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Selected: Dark\uFFFD[2J\uFFFD Site\uFFFD\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  3.  (Alpha\uFFFD31m\uFFFD / Beta)\n"), std::string::npos) << r.out;
    // None of the raw characters may appear anywhere in stdout. The NUL needs an explicit length
    // of 1, because a string_view built from "\0" alone would be empty.
    for (std::string_view bad : {std::string_view("\x1b"), std::string_view("\x07"), std::string_view("\u202e"),
                                 std::string_view("\u009b"), std::string_view("\0", 1)})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << testing::PrintToString(std::string(bad));
    // Replacement happens only on display; config.json keeps the exact server value.
    EXPECT_EQ(stored(server)["locationName"], "Dark\x1b[2J\x07 Site\u202e") << "what is stored keeps the value";
}

// -update is something to do after the wizard, like a folder or a listing. (The server
// publishes no manifest, so nothing can be installed over the build.)
TEST_F(FirstRun, UpdateRunsAfterTheWizard) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    // -update counts as work after the wizard. The transcript must end with the login line and
    // then the update check's HTTP 404 message.
    auto r = run(server, {"-update"}, "\n\n1\n1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("  framehaul -tui /path/to/fits\nAuthenticated as: ada\n"
                                "Could not check for updates: version manifest unavailable (HTTP 404)\n"))
        << r.out;
}

TEST_F(FirstRun, SkipSwitchesTheTutorialOffUntilReset) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    // The frame line of the tutorial box: 62 dashes between two plus signs.
    std::string box = "+" + std::string(62, '-') + "+\n";

    // "skip" is stored at once, before the login; the wizard then fails at end of input.
    auto skipped = run(server, {}, " SKIP \n");
    EXPECT_EQ(skipped.status, 1);
    EXPECT_NE(skipped.out.find(box), std::string::npos);
    EXPECT_NE(skipped.out.find("permanently): Tutorial will not be shown on future runs.\n\n=== Step 1"),
              std::string::npos)
        << skipped.out;
    EXPECT_TRUE(skipped.err.ends_with(" Setup wizard failed: invalid location selection: \n")) << skipped.err;
    // A half-finished config exists: the skip is kept, but locationId is 0.
    auto half = stored(server);
    EXPECT_EQ(half["tutorialShown"], true);
    EXPECT_EQ(half["locationId"], 0);

    // The stored record means no wizard next time; -reset brings it back, tutorial included.
    auto again = run(server, {"-reset"}, "\n\n1\n1\n");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find(box), std::string::npos) << "-reset forgets the skip";
    EXPECT_EQ(stored(server)["tutorialShown"], false);

    // A skip in a wizard that completes keeps the flag with the choice.
    auto complete = run(server, {"-reset"}, "skip\n\n1\n2\n");
    EXPECT_EQ(complete.status, 0);
    EXPECT_EQ(stored(server)["tutorialShown"], true);
    EXPECT_EQ(stored(server)["equipmentId"], 12);
}

TEST_F(FirstRun, InvalidAnswersFailWithTheTrimmedAnswer) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    struct Case { std::string input; std::string error; };
    // Every case shares one home and one server. Checking for a missing config each time ensures
    // no earlier case left one behind. Errors echo the trimmed answer: " two " becomes "two",
    // missing input becomes empty, and 0, 3 and 4 are out of range for two locations and three
    // equipment records.
    for (const auto& c : std::vector<Case>{
             {"", "invalid location selection: "},
             {"\n", "invalid location selection: "},
             {"\n\n0\n", "invalid location selection: 0"},
             {"\n\n3\n", "invalid location selection: 3"},
             {"\n\n two \n", "invalid location selection: two"},
             {"\n\n1\n", "invalid equipment selection: "},
             {"\n\n1\n4\n", "invalid equipment selection: 4"},
             {"\n\n1\n Main\n", "invalid equipment selection: Main"},
         }) {
        auto r = run(server, {"/data"}, c.input);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.input);
        EXPECT_TRUE(r.err.ends_with(" Setup wizard failed: " + c.error + "\n")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(configFile(server))) << "nothing stored";
        // The /data argument must never be reached, because the wizard fails before any scan.
        EXPECT_EQ(r.out.find("Scanning"), std::string::npos);
    }
}

TEST_F(FirstRun, FailuresBeforeTheChoice) {
    std::string empty = home / "empty.json";
    // A seed with a user but no locations or equipment, shared by all three cases.
    test::writeFile(empty, R"({"user": {"id": 1, "username": "new"}, "locations": [], "equipments": []})");
    struct Case { std::vector<std::string> server; std::string opener; std::string error; };
    // The cases are: an empty location list, a 502 fault on the locations request, and an opener
    // whose callback carries no token. None of them may leave a config behind.
    for (const auto& c : std::vector<Case>{
             {{"--seed", empty}, "follow",
              "no locations found on the server. Please create a location in the web app first"},
             {{"--seed", empty, "--fault", "locations=status:502"}, "follow",
              "failed to fetch locations: server error (HTTP 502)"},
             {{"--seed", empty}, "notoken", "authentication failed: callback received without token parameter"},
         }) {
        test::DevServer server(c.server);
        auto r = run(server, {}, "\n\n1\n1\n", c.opener);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(" Setup wizard failed: " + c.error), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(configFile(server)));
    }
}

}  // namespace
}  // namespace fh
