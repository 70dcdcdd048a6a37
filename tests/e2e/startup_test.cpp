// Runs the built program the way users do and checks what it prints, where, and its status.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/devserver.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

const std::string kBin = FRAMEHAUL_BIN;
// Matches a timestamp of the form YYYY/MM/DD HH:MM:SS and a space at the very start of the text.
// With std::regex's default grammar, ^ anchors only there, so only the first line is checked.
const std::regex kLogPrefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

class Startup : public ::testing::Test {
protected:
    test::TempDir home;
    // Logins fail at once: the fake browser calls the loopback callback without a token.
    std::map<std::string, std::string> env{{"HOME", home.path()},
                                           {"CORVANE_SERVER", test::kUnset},
                                           {"PATH", test::fakeOpenerDir(home.path()) + ":" + std::getenv("PATH")},
                                           {"FH_OPENER_MODE", "notoken"}};

    // Works on a copy of env, so a per-call server never leaks into later calls. It runs the built
    // program directly, not through a link.
    test::ProcessResult run(std::vector<std::string> args, const char* server = nullptr) {
        auto e = env;
        if (server) e["CORVANE_SERVER"] = server;
        args.insert(args.begin(), kBin);
        return test::runProcess(args, e);
    }
    // What the option listing looks like (taken from -h, which is checked separately).
    std::string listing() {
        auto h = run({"-h"});
        // Drops the first line of -h's standard error, the Usage line that names the binary, and
        // keeps the option listing for comparison after other first lines.
        return h.err.substr(h.err.find('\n') + 1);
    }
};

TEST_F(Startup, VersionNeedsNothingElse) {
    // "not a server" would fail the server choice, so a zero status shows -version returns before
    // that; no settings folder is created either.
    auto r = run({"-version"}, "not a server");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "framehaul v1.1.0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(home / ".framehaul"));
}

TEST_F(Startup, HelpGoesToStandardErrorWithStatusZero) {
    for (const char* h : {"-h", "-help", "--help"}) {
        auto r = run({h});
        EXPECT_EQ(r.status, 0) << h;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Usage of " + kBin + ":\n  -allow-equipment-mismatch\n")) << r.err;
    }
}

TEST_F(Startup, ParserErrorsUseStatusTwo) {
    struct Case { std::vector<std::string> args; std::string line; };
    for (const auto& c : std::vector<Case>{{{"-x"}, "flag provided but not defined: -x"},
                                           {{"-location-id", "abc"},
                                            "invalid value \"abc\" for flag -location-id: parse error"}}) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // A parser error prints its own line, then the Usage line and the full listing, all on
        // standard error with status 2.
        EXPECT_EQ(r.err, c.line + "\nUsage of " + kBin + ":\n" + listing());
    }
}

TEST_F(Startup, ServerChoice) {
    // "example" is not an address, so the run stops with status 1 and a timestamped log line on
    // standard error.
    auto bad = run({"/data"}, "example");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(std::regex_search(bad.err, kLogPrefix)) << bad.err;
    EXPECT_TRUE(bad.err.ends_with(" CORVANE_SERVER is \"example\", which is not a server address.\n"
                                  "  \u2192 use \"beta\", or a full address such as https://beta.corvane.example\n"))
        << bad.err;
    // An address with a non-http scheme is also refused with status 1.
    EXPECT_EQ(run({"/data"}, "ftp://files.example").status, 1);

    // prod prints no Server line, yet the settings folder is still created.
    auto prod = run({}, "prod");
    EXPECT_EQ(prod.out.find("Server:"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home / ".framehaul"));

    // Case and surrounding spaces are ignored: "  Beta " selects beta, which gets its own folder
    // under servers/ named by its host.
    auto beta = run({}, "  Beta ");
    EXPECT_TRUE(beta.out.starts_with("Server:     https://beta.corvane.example (CORVANE_SERVER is set)\n\n"));
    EXPECT_TRUE(std::filesystem::is_directory(home / ".framehaul/servers/beta.corvane.example"));

    // The trailing slash is dropped from the printed address.
    auto local = run({}, "http://127.0.0.1:8080/");
    EXPECT_TRUE(local.out.starts_with("Server:     http://127.0.0.1:8080 (CORVANE_SERVER is set)\n\n")) << local.out;
}

TEST_F(Startup, NoFolderPrintsUsage) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    test::writeStoredLogin(home.path(), server.url());
    test::ensureStoredDefaults(home.path(), server.url());
    auto r = run({}, server.url().c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Server:     " + server.url() + " (CORVANE_SERVER is set)\n\n" +
                         "Authenticated as: ada\n"
                         "Error: specify a directory with -dir or as positional argument\n\n"
                         "Usage: framehaul [options] [directory ...]\n\n");
    // The missing-folder message and the Usage line go to standard output, while the option
    // listing goes to standard error.
    EXPECT_EQ(r.err, listing());
}

TEST_F(Startup, ValidationErrorsGoToStandardOutput) {
    auto star = run({"-star-detect", "Overwrite", "/data"});
    EXPECT_EQ(star.status, 1);
    // Mode names are case-sensitive: "Overwrite" fails while "overwrite" passes below.
    EXPECT_EQ(star.out, "Error: invalid -star-detect mode \"Overwrite\" (must be 'overwrite' or 'fallback')\n");
    EXPECT_EQ(star.err, "");

    auto types = run({"-frame-types", "foo", "/data"});
    EXPECT_EQ(types.status, 1);
    EXPECT_EQ(types.out,
              "Error: invalid -frame-types: unknown frame type \"foo\" (want light, flat, darkflat, dark, bias, or all)\n");

    // No folder is given, so these runs fail later for other reasons; only the absence of the mode
    // error is checked.
    for (const char* ok : {"overwrite", "fallback"}) {
        auto r = run({"-star-detect", ok});
        EXPECT_EQ(r.out.find("invalid -star-detect"), std::string::npos) << ok;
    }
}

// Without a terminal the interactive mode could neither draw nor read a key: it stops at once,
// before any login or scan, instead of running on unseen.
TEST_F(Startup, InteractiveModeNeedsATerminal) {
    auto r = run({"-tui", "/data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_search(r.err, kLogPrefix)) << r.err;
    EXPECT_NE(r.err.find("the interactive mode (-tui) needs a terminal: standard input and output must both be one\n"),
              std::string::npos)
        << r.err;
    // No settings folder means the run stopped before the wizard or any login.
    EXPECT_FALSE(std::filesystem::exists(home / ".framehaul"));
}

// FRAMEHAUL_SIMD is checked before anything else is done.
TEST_F(Startup, AnUnknownVectorLevelStopsTheRun) {
    env["FRAMEHAUL_SIMD"] = "sse9";
    auto r = run({"-star-detect", "overwrite", "/data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_search(r.err, kLogPrefix)) << r.err;
    EXPECT_NE(r.err.find("FRAMEHAUL_SIMD=sse9: unknown level (this processor offers baseline"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(home / ".framehaul")) << "no wizard, no login";
    // With a valid level the same arguments reach option validation, which shows the level check
    // was what stopped the first run.
    env["FRAMEHAUL_SIMD"] = "baseline";
    EXPECT_EQ(run({"-star-detect", "Overwrite", "/data"}).out,
              "Error: invalid -star-detect mode \"Overwrite\" (must be 'overwrite' or 'fallback')\n");
}

TEST_F(Startup, CorruptConfigIsFatalAndResetRemovesIt) {
    // A config the loader rejects. auth.json is present so the run gets as far as loading the
    // config.
    test::writeFile(home / ".framehaul/config.json", "{\"locationId\": \"x\"}");
    test::writeFile(home / ".framehaul/auth.json", "{}");
    auto r = run({"/data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_search(r.err, kLogPrefix));
    EXPECT_NE(r.err.find(" Failed to load config: failed to parse config file: "), std::string::npos) << r.err;

    // -reset removes config.json but keeps auth.json.
    auto reset = run({"-reset"});
    EXPECT_FALSE(std::filesystem::exists(home / ".framehaul/config.json"));
    EXPECT_TRUE(std::filesystem::exists(home / ".framehaul/auth.json")) << "the login stays";
}

TEST_F(Startup, AnOptionAfterAFolderIsAFolder) {
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    test::writeStoredLogin(home.path(), server.url());
    test::ensureStoredDefaults(home.path(), server.url());
    // "one" comes first, so -tui is taken as a second folder name rather than as the option.
    auto r = run({"one", "-tui"}, server.url().c_str());
    // Batch mode (not the interactive mode) is what runs.
    EXPECT_NE(r.err.find("Upload failed:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace fh
