// The version check against the local test server: what is said, what is stored, what is
// installed. Installation targets a file in a temporary folder, never this test program.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/settings.h"
#include "core/build_info.h"
#include "core/config.h"
#include "support/devserver.h"
#include "support/temp_dir.h"
#include "update/check.h"
#include "update/self_update.h"
#include "update/version.h"

namespace fh {
namespace {

// The build the test server publishes. After a successful install the program file must hold
// exactly these bytes, and "old program" must remain after any other outcome.
constexpr const char* kBuild = "#!/bin/sh\necho new build\n";

// Each test gets a temporary HOME, a builds folder for the server to publish and a record file
// where the server logs requests. The update state read by loadUpdateState and written by
// saveUpdateState starts empty in each test.
class Check : public ::testing::Test {
protected:
    test::TempDir home;
    // Members initialise in declaration order, so home exists before HOME is pointed at it, and
    // record and program can be built from it.
    test::ScopedEnv env{"HOME", home.path()};
    // The test server writes every request it receives into this file, and requestsTo reads it
    // back to count them.
    std::string record = home / "received.json";
    std::string program = home / "app/framehaul";

    // The file is named fh-1.2.0 because that is the name the manifests' artifacts give. program
    // gets a known text so the tests can prove that nothing replaced it.
    Check() {
        test::writeFile(home / "builds/fh-1.2.0", kBuild);
        test::writeFile(program, "old program");
    }
    // Undoes the useServerState call made in serve, so the next test does not inherit this test's
    // server address.
    ~Check() override { resetServerState(); }

    // A server publishing `release` (members of the manifest, JSON), with its faults.
    std::unique_ptr<test::DevServer> serve(const std::string& release, std::vector<std::string> faults = {}) {
        // The release object is wrapped as the seed's "release" member after test::onThisPlatform.
        // Passing --record makes the server log requests for requestsTo.
        std::vector<std::string> args{"--seed", test::writeSeed(home.path(), "\"release\": " + test::onThisPlatform(release)), "--builds",
                                      home / "builds", "--record", record};
        // Each fault becomes its own flag pair; for example {"builds=status:404"} gives "--fault
        // builds=status:404".
        for (auto& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        auto server = std::make_unique<test::DevServer>(args);
        // Must run before any check: the update code and config then both point at this server,
        // with the seed's token.
        useServerState(server->url(), "https://production.invalid");
        config.BaseURL = server->url();
        config.Token = test::kSeedToken;
        return server;
    }

    // Pairs what checkForUpdate returned with everything it wrote, so tests can assert on both.
    struct Outcome {
        UpdateOutcome outcome;
        std::string out;
    };
    // answers is fed as typed input, and an empty string is the end of input. With interactive
    // false the run models nobody at the terminal: NoAnswerIsNotANo shows that no [y/N] prompt
    // appears then.
    Outcome check(bool forced, const std::string& answers = "", bool interactive = true) {
        std::istringstream in(answers);
        std::ostringstream out;
        UpdateSession session{in, out, program, interactive};
        auto outcome = checkForUpdate(forced, config, session);
        return {outcome, out.str()};
    }
    // With no record file yet, no request has been made and the count is 0. Each comparison yields
    // a bool that adds as 0 or 1.
    int requestsTo(const std::string& endpoint) {
        if (!std::filesystem::exists(record)) return 0;
        auto doc = nlohmann::json::parse(test::readFile(record));
        int n = 0;
        for (const auto& r : doc["requests"])
            n += r["endpoint"] == endpoint;
        return n;
    }
    int manifestRequests() { return requestsTo("manifest"); }
    // Lists every entry in app except framehaul. Any temporary file left beside the program, after
    // success or failure, makes this non-empty.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(home / "app"))
            if (e.path().filename() != "framehaul") out.push_back(e.path().filename());
        return out;
    }

    // Filled in by serve. Tests may change flags such as InsecureSkipVerify between checks and
    // must set them back.
    Config config;
};

// A release newer than the running v1.1.0 that names its build only by file, for linux-amd64 and
// darwin-amd64.
const std::string kNewer = R"({"latest": "1.2.0", "releaseNotesUrl": "https://notes.example/1.2.0",
    "artifacts": {"linux-amd64": {"file": "fh-1.2.0"}, "darwin-amd64": {"file": "fh-1.2.0"}}})";

TEST_F(Check, ForcedInstallsWithoutAsking) {
    auto server = serve(kNewer);
    // Unusual permission bits, so the test can tell whether the installed file kept them or was
    // given new ones.
    std::filesystem::permissions(program, std::filesystem::perms(0750));
    auto r = check(true);
    EXPECT_EQ(r.outcome, UpdateOutcome::Installed);
    EXPECT_EQ(r.out, "\n  A newer version of framehaul is available: v1.2.0 (you have v1.1.0)\n"
                     "  https://notes.example/1.2.0\n"
                     "  Downloading v1.2.0 for " + std::string(build::platformKey) + "...\n"
                     "  Updated to v1.2.0. Re-run framehaul to use it.\n\n");
    EXPECT_EQ(test::readFile(program), kBuild);
    EXPECT_EQ(test::fileMode(program), 0750u) << "the program keeps its own permission bits";
    EXPECT_TRUE(leftovers().empty());
    // A successful forced check also records when the server was last asked.
    EXPECT_FALSE(loadUpdateState().LastServerCheck.empty());
}

// Only a clear "n" is remembered as declined: the end of the input, an empty answer, or a run
// with nobody at the terminal asks again next time.
TEST_F(Check, NoAnswerIsNotANo) {
    auto server = serve(kNewer);
    // Backdating LastServerCheck makes the automatic check due again. Without it, a second
    // check(false) within the hour would not ask the server at all.
    auto anHourLater = [] {
        UpdateState state = loadUpdateState();
        state.LastServerCheck = "2000-01-01T00:00:00Z";
        ASSERT_TRUE(saveUpdateState(&state));
    };
    // "" is the end of input, "\n" is an empty answer and "later\n" is anything but a clear n.
    // Each one sees the prompt, and each leaves SkipVersion empty.
    for (const char* answers : {"", "\n", "later\n"}) {
        anHourLater();
        auto r = check(false, answers);
        EXPECT_NE(r.out.find("[y/N]"), std::string::npos) << r.out;
        EXPECT_EQ(r.outcome, UpdateOutcome::Continue) << answers;
        EXPECT_EQ(loadUpdateState().SkipVersion, "") << testing::PrintToString(answers);
    }
    anHourLater();
    // With interactive false, the "n\n" waiting on input is never read. The output ends with the
    // -update hint, and no version is remembered.
    auto unattended = check(false, "n\n", false);
    EXPECT_TRUE(unattended.out.ends_with("  https://notes.example/1.2.0\n  Run framehaul -update to install it.\n\n"))
        << testing::PrintToString(unattended.out);
    EXPECT_EQ(unattended.out.find("[y/N]"), std::string::npos) << "nobody to ask";
    EXPECT_EQ(loadUpdateState().SkipVersion, "");
    EXPECT_EQ(test::readFile(program), "old program");
}

TEST_F(Check, AutomaticAsksAndRemembersADeclinedVersion) {
    auto server = serve(kNewer);
    auto declined = check(false, "n\n");
    EXPECT_EQ(declined.outcome, UpdateOutcome::Continue);
    EXPECT_TRUE(declined.out.ends_with("  https://notes.example/1.2.0\n  Download and install it now? [y/N]: \n"))
        << declined.out;
    // The declined version is stored. The LastServerCheck written by this check also keeps the
    // next automatic check from the server.
    EXPECT_EQ(loadUpdateState().SkipVersion, "1.2.0");
    EXPECT_EQ(test::readFile(program), "old program");

    // Within the hour nothing is asked of the server.
    EXPECT_EQ(check(false).out, "");
    // Still one manifest request: the second automatic check within the hour did not fetch.
    EXPECT_EQ(manifestRequests(), 1);

    // An hour later the declined version stays quiet, but -update still installs it.
    UpdateState state = loadUpdateState();
    // A timestamp far in the past, so the next automatic check is due and fetches again, which
    // makes the count 2.
    state.LastServerCheck = "2000-01-01T00:00:00Z";
    ASSERT_TRUE(saveUpdateState(&state));
    EXPECT_EQ(check(false).out, "");
    EXPECT_EQ(manifestRequests(), 2);
    EXPECT_EQ(check(true).outcome, UpdateOutcome::Installed);
}

TEST_F(Check, AutomaticInstallsOnYesAndSpeaksAgainForALaterVersion) {
    // The saved state names 1.1.9 while 1.2.0 is offered, and the offer is still made. The answer
    // " yes " with its spaces counts as yes.
    UpdateState skipped{"", "1.1.9", ""};
    ASSERT_TRUE(saveUpdateState(&skipped));
    auto server = serve(kNewer);
    auto r = check(false, " yes \n");
    EXPECT_EQ(r.outcome, UpdateOutcome::Installed);
    // The answer is not echoed, so "Downloading" follows the prompt on the same line after its
    // indent.
    EXPECT_NE(r.out.find("Download and install it now? [y/N]:   Downloading v1.2.0"), std::string::npos) << r.out;
}

TEST_F(Check, UpToDateAndUnavailable) {
    // None of these releases is offered. A new server is started for each one, and the automatic
    // check stays silent while the forced one reports up to date.
    for (const char* latest : {"1.1.0", "v1.2.0", "1.1.1-rc1", ""}) {
        auto server = serve(std::string(R"({"latest": ")") + latest + "\"}");
        EXPECT_EQ(check(false).out, "") << "the automatic check says nothing when up to date";
        EXPECT_EQ(manifestRequests(), 1);
        EXPECT_EQ(check(true).out, "framehaul v1.1.0 is up to date.\n") << latest;
    }
    // A failed fetch keeps the automatic check silent and leaves LastServerCheck empty, so the
    // next run tries again. Only a forced check reports the error. The garbage message is matched
    // as a prefix because the parser's detail follows it.
    struct Case { const char* fault; std::string message; };
    for (const auto& c : std::vector<Case>{
             {"manifest=status:503", "version manifest unavailable (HTTP 503)"},
             {"manifest=garbage", "could not parse version manifest: "},
         }) {
        auto server = serve(kNewer, {c.fault});
        EXPECT_EQ(check(false).out, "") << c.fault;
        EXPECT_TRUE(loadUpdateState().LastServerCheck.empty()) << "a failed fetch is tried again next run";
        auto forced = check(true).out;
        EXPECT_TRUE(forced.starts_with("Could not check for updates: " + c.message)) << forced;
        EXPECT_TRUE(forced.ends_with("\n"));
    }
}

TEST_F(Check, NoBuildForThisPlatform) {
    auto server = serve(R"({"latest": "1.2.0", "artifacts": {"windows-amd64": {"url": "https://x/y", "sha256": "00"}}})");
    auto r = check(true);
    EXPECT_EQ(r.outcome, UpdateOutcome::Continue);
    // The message names build::platformKey, and the program file is left untouched.
    EXPECT_TRUE(r.out.ends_with("(you have v1.1.0)\n  No build is published for " + std::string(build::platformKey) +
                                " \u2014 update manually.\n\n"))
        << r.out;
    EXPECT_EQ(test::readFile(program), "old program");
}

TEST_F(Check, NoticeShownOnceAutomatically) {
    auto server = serve(R"({"latest": "1.1.0", "notice": {"id": "n1", "severity": "info", "text": "Hello all"}})");
    // The notice is shown on the first automatic check and its id n1 is stored. After
    // LastServerCheck is cleared the server is asked again, yet the same id stays quiet. A forced
    // check shows it again before the up-to-date line.
    std::string notice = "\n  Notice from Corvane:\n    Hello all\n\n";
    EXPECT_EQ(check(false).out, notice);
    UpdateState state = loadUpdateState();
    EXPECT_EQ(state.LastNoticeID, "n1");
    state.LastServerCheck.clear();
    ASSERT_TRUE(saveUpdateState(&state));
    EXPECT_EQ(check(false).out, "");
    EXPECT_EQ(check(true).out, notice + "framehaul v1.1.0 is up to date.\n");
}

// Every way an installation can fail leaves the program as it was and no temporary file.
TEST_F(Check, FailedInstallationsChangeNothing) {
    // The first case expects the downloaded build not to match this checksum. The second shows
    // that an empty checksum is also a mismatch, not a check that gets skipped.
    std::string sha = "0000000000000000000000000000000000000000000000000000000000000000";
    struct Case { std::string release; std::vector<std::string> faults; std::string error; };
    // The cases cover a checksum mismatch, an HTTP error status, a body cut short, a dropped
    // connection and an address that cannot be fetched. They also cover an answer over the 256 MiB
    // cap and a redirect to a non-https address, which is not followed.
    for (const auto& c : std::vector<Case>{
             {R"({"latest": "1.2.0", "artifacts": {"linux-amd64": {"file": "fh-1.2.0", "sha256": ")" + sha + "\"}}}",
              {}, "checksum mismatch \u2014 refusing to install (expected " + sha + ", got "},
             {R"({"latest": "1.2.0", "artifacts": {"linux-amd64": {"file": "fh-1.2.0", "sha256": ""}}})", {},
              "checksum mismatch \u2014 refusing to install (expected , got "},
             {kNewer, {"builds=status:404"}, "download failed (HTTP 404) for "},
             {kNewer, {"builds=truncate"}, "download interrupted: "},
             {kNewer, {"builds=drop"}, "download interrupted: "},
             {R"({"latest": "1.2.0", "artifacts": {"linux-amd64": {"url": "http://127.0.0.1:1/x", "sha256": "00"}}})", {},
              "download failed: Get \"http://127.0.0.1:1/x\": "},
             {kNewer, {"builds=endless"}, "download interrupted: answer larger than 256 MiB, far more than any build"},
             {kNewer, {"builds=moved:http://127.0.0.1:1/fh-1.2.0"},
              "download failed (HTTP 302, a redirect to an address other than https, which is not followed) for "},
         }) {
        auto server = serve(c.release, c.faults);
        auto r = check(true);
        EXPECT_EQ(r.outcome, UpdateOutcome::Continue);
        EXPECT_NE(r.out.find("  Update failed: " + c.error), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  Download it manually from "), std::string::npos);
        EXPECT_TRUE(r.out.ends_with("\n\n"));
        EXPECT_EQ(test::readFile(program), "old program");
        // Even a truncated or dropped download leaves no partial file beside the program.
        EXPECT_TRUE(leftovers().empty()) << c.error;
    }
}

// A build that could not be trusted even with a matching checksum is reported, not offered:
// nothing is asked, downloaded or changed.
TEST_F(Check, UntrustedBuildsAreNotOffered) {
    // The cases are: verification switched off, a build over http, a file: address, and an offered
    // version that is not a well-formed later release.
    struct Case { std::string release; bool insecure; std::string why; };
    for (const auto& c : std::vector<Case>{
             {kNewer, true,
              "-insecure-skip-verify is on, so neither the manifest nor the build can be told from a forgery, and the "
              "checksum proves nothing"},
             {R"({"latest": "1.2.0", "artifacts": {"linux-amd64": {"url": "http://203.0.113.9/fh", "sha256": "00"}}})",
              false, "the build would come over http, where anyone on the way could replace it and its checksum"},
             {R"({"latest": "1.2.0", "artifacts": {"linux-amd64": {"url": "file:///etc/hostname", "sha256": "00"}}})",
              false, "the build's address \"file:///etc/hostname\" is not a web address"},
             {R"({"latest": "1. 2.0", "artifacts": {"linux-amd64": {"file": "fh-1.2.0"}}})", false,
              "v1. 2.0 is not a release after v1.1.0"},
         }) {
        auto server = serve(c.release);
        config.InsecureSkipVerify = c.insecure;
        // Both the forced and the automatic check must refuse the same way.
        for (bool forced : {true, false}) {
            UpdateState state = loadUpdateState();
            state.LastServerCheck.clear();  // the automatic check is due
            ASSERT_TRUE(saveUpdateState(&state));
            // "y\n" would accept an offer if one were made. The prompt must not appear, so the
            // answer is never used.
            auto r = check(forced, "y\n");
            EXPECT_EQ(r.outcome, UpdateOutcome::Continue);
            EXPECT_NE(r.out.find("  It cannot be installed from here: " + c.why + ".\n  Download it manually from "),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find("Download and install it now?"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Downloading"), std::string::npos);
            EXPECT_EQ(test::readFile(program), "old program");
        }
        // The builds endpoint is never requested across both checks, so refusing comes before any
        // download.
        EXPECT_EQ(requestsTo("builds"), 0) << c.why;
        // Reset so the next case runs with verification on.
        config.InsecureSkipVerify = false;
    }
}

// The manifest's texts come from the server: none of their control characters reach the terminal.
TEST_F(Check, HostileManifestTextIsShownSafely) {
    // The JSON escapes decode to ESC, BEL and U+202E inside the notes address, the notice and the
    // artifact address.
    auto server = serve(R"({"latest": "1.2.0", "releaseNotesUrl": "https://notes.example/\u001b]0;owned\u0007",
        "notice": {"id": "n9", "severity": "info", "text": "Clear \u001b[2J\u202e now"},
        "artifacts": {"linux-amd64": {"url": "https://x.example/\u001b[8mfh", "sha256": "00"}}})");
    auto r = check(true);
    for (const char* bad : {"\x1b", "\x07", "\u202e"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << testing::PrintToString(r.out);
    // Each control character is replaced by U+FFFD and the printable text around it is kept.
    EXPECT_NE(r.out.find("  https://notes.example/\uFFFD]0;owned\uFFFD\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    Clear \uFFFD[2J\uFFFD now\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Download it manually from https://x.example/\uFFFD[8mfh\n"), std::string::npos) << r.out;
}

// The cases show that a pre-release sorts below its release and that numeric identifiers compare
// as numbers (rc.2 before rc.10). A numeric identifier sorts below an alphanumeric one, and build
// metadata and surrounding whitespace are ignored. A v prefix, empty or spaced parts, a trailing
// dash and an oversized number are all refused.
TEST(ReleaseOrder, OnlyAWellFormedLaterReleaseIsNewer) {
    struct Case { const char* running; const char* offered; bool newer; };
    for (const auto& c : std::vector<Case>{
             {"1.1.0", "1.2.0", true},          {"1.1.0", "1.1.0", false},        {"1.1.0", "1.0.9", false},
             {"1.1.0", "1.1.0.0.1", true},      {"1.1.0", "1.1", false},          {"1.1.0", "1.10.0", true},
             {"1.1.0", "1.2.0-rc.1", true},     {"1.2.0", "1.2.0-rc.1", false},   {"1.2.0-rc.1", "1.2.0", true},
             {"1.2.0-rc.1", "1.2.0-rc.2", true}, {"1.2.0-rc.2", "1.2.0-rc.10", true}, {"1.2.0-rc.1", "1.2.0-beta", false},
             {"1.2.0-1", "1.2.0-alpha", true},  {"1.1.0", "1.2.0+build.7", true}, {"1.1.0", " 1.2.0\n", true},
             {"1.1.0", "v1.2.0", false},        {"1.1.0", "1. 2.0", false},       {"1.1.0", "1..2", false},
             {"1.1.0", "", false},              {"1.1.0", "1.2.0-", false},       {"1.1.0", "1.2.0-rc..1", false},
             {"1.1.0", "99999999999999999999999.0", false},                        {"1.1.0", "-1.2", false},
         })
        EXPECT_EQ(strictlyNewerRelease(c.running, c.offered), c.newer) << c.running << " -> " << c.offered;
}

TEST(SelfUpdate, UpperCaseChecksumAndLinks) {
    test::TempDir dir;
    test::writeFile(dir / "builds/b", kBuild);
    test::DevServer server({"--builds", dir / "builds"});
    test::writeFile(dir / "real/framehaul", "old");
    // The program is reached through a file link that points into a linked directory, so the real
    // file sits two links away from the path given to selfUpdate.
    std::filesystem::create_directory_symlink(dir / "real", dir / "linkdir");
    std::filesystem::create_symlink(dir / "linkdir/framehaul", dir / "link");

    Config config;
    std::ostringstream out;
    ReleaseInfo manifest;
    manifest.Latest = "1.2.0";
    // The callback accepts and discards each chunk. Only the returned hex digest, 64 characters
    // long, is used.
    auto hash = download(server.url() + "/builds/b", [](std::string_view) -> Status { return {}; }, config);
    ASSERT_TRUE(hash) << hash.error().message();
    EXPECT_EQ(hash->size(), 64u);
    std::string upper = *hash;
    // An upper-case checksum must still match the lower-case digest.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The real file behind both links is replaced, and the link keeps pointing where it did.
    auto ok = selfUpdate(manifest, server.url() + "/builds/b", upper, config, out, dir / "link");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(test::readFile(dir / "real/framehaul"), kBuild);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link"), dir / "linkdir/framehaul");

    // A path that does not exist fails while resolving the running binary, and the lstat error is
    // quoted in the message.
    auto missing = selfUpdate(manifest, server.url() + "/builds/b", upper, config, out, dir / "nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "cannot resolve the running binary: lstat " + dir / "nothing" + ": no such file or directory");

    // runningExecutable locates this test program itself, whose name ends in update_test.
    auto located = runningExecutable();
    ASSERT_TRUE(located);
    EXPECT_TRUE(located->ends_with("/update_test")) << *located;
}

}  // namespace
}  // namespace fh
