// Login, the listings and name resolution against the local test server.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/devserver.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

const std::string kBin = FRAMEHAUL_BIN;

class Login : public ::testing::Test {
protected:
    test::TempDir home;
    // Declared after home, so home already exists when the seed is written.
    std::string seed = test::writeSeed(home.path());

    // Takes the server as a URL string and stores defaults for that URL before every run. This
    // lets a test write a stored login and then run against any server.
    test::ProcessResult run(const std::string& server, std::vector<std::string> args, const std::string& mode = "follow") {
        std::map<std::string, std::string> env{{"HOME", home.path()},
                                               {"CORVANE_SERVER", server},
                                               {"PATH", test::fakeOpenerDir(home.path()) + ":" + std::getenv("PATH")},
                                               {"FH_OPENER_MODE", mode},
                                               {"FH_OPENER_OUT", home / "opener.out"}};
        test::ensureStoredDefaults(home.path(), server);
        args.insert(args.begin(), kBin);
        return test::runProcess(args, env);
    }
    std::string authFile(const test::DevServer& s) { return test::settingsFolder(home.path(), s.url()) + "/auth.json"; }
};

TEST_F(Login, FirstLoginThroughTheBrowserThenTheStoredToken) {
    test::DevServer server({"--seed", seed});
    // No auth.json exists yet, so this run must open the browser, receive the callback and
    // exchange the token.
    auto first = run(server.url(), {"-list-locations"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Authentication required. Opening browser...\n"
                             "Opening browser for authentication...\n"
                             "If the browser doesn't open, visit this URL manually:\n  " +
                             server.url() + "/desktop-auth?callback=http%3A%2F%2F127.0.0.1%3A"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("Waiting for authentication...\nExchanging token...\nAuth token saved to: " + authFile(server) +
                             "\nAuthenticated as: ada\n"),
              std::string::npos)
        << first.out;
    // The token file must be readable by its owner only.
    EXPECT_EQ(test::fileMode(authFile(server)), 0600u);
    std::string stored = test::readFile(authFile(server));
    std::smatch token;
    ASSERT_TRUE(std::regex_search(stored, token, std::regex("\"apiToken\": \"(fh_[0-9a-f]+)\"")));
    // The token is taken from auth.json and must appear in neither output stream.
    EXPECT_EQ(first.out.find(token[1].str()), std::string::npos) << "the token is never printed";
    EXPECT_EQ(first.err.find(token[1].str()), std::string::npos);

    // Opener "none" never answers, so success proves the stored token was reused.
    auto second = run(server.url(), {"-list-locations"}, "none");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("Authentication required"), std::string::npos);
    EXPECT_NE(second.out.find("Authenticated as: ada\nAvailable locations:\n"), std::string::npos) << second.out;
}

TEST_F(Login, ExpiredOrForeignTokensLeadToANewLogin) {
    test::DevServer server({"--seed", seed});
    // A login stored with a long-past expiry must not be reused.
    test::writeStoredLogin(home.path(), server.url(), "2020-01-01T00:00:00Z");
    auto expired = run(server.url(), {"-list-equipment"});
    EXPECT_EQ(expired.status, 0) << expired.err;
    EXPECT_NE(expired.out.find("Authentication required"), std::string::npos);

    // This token belongs to a different baseUrl, so it must not be sent to this server.
    test::writeFile(authFile(server), std::string("{\"apiToken\": \"") + test::kSeedToken +
                                          "\", \"baseUrl\": \"https://beta.corvane.example\", \"username\": \"ada\"}");
    auto foreign = run(server.url(), {"-list-equipment"});
    EXPECT_EQ(foreign.status, 0);
    EXPECT_NE(foreign.out.find("Authentication required"), std::string::npos);
}

TEST_F(Login, CallbackWithoutTokenEndsTheLogin) {
    test::DevServer server({"--seed", seed});
    auto r = run(server.url(), {"-list-locations"}, "notoken");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(" Login failed: callback received without token parameter\n")) << r.err;
    // A failed login must not write auth.json.
    EXPECT_FALSE(std::filesystem::exists(authFile(server)));
}

// While the login waits, other local senders try the callback with a token of another login:
// without the login's state, with a wrong or doubled one, with the right one but another Host,
// and with a body (chunked and never ending, or 8 MiB announced). Each is answered 400 before any
// body is read, and the login goes on to take the browser's own answer.
TEST_F(Login, OnlyThisLoginsBrowserIsHeardOnTheCallback) {
    test::DevServer server({"--seed", seed});
    auto r = run(server.url(), {"-list-locations"}, "hostile");
    // One 400 for each of the six hostile attempts, recorded by the opener in order.
    EXPECT_EQ(test::readFile(home / "opener.out"), "400 400 400 400 400 400");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Exchanging token...\nAuth token saved to: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/desktop-auth?callback=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
    std::smatch state;
    // The state is taken from the printed callback URL. 32 hex digits make 128 bits.
    ASSERT_TRUE(std::regex_search(r.out, state, std::regex("%2Fcallback%3Fstate%3D([0-9a-f]+)\n"))) << r.out;
    EXPECT_EQ(state[1].length(), 32) << "128 random bits";
}

TEST_F(Login, ExchangeRefused) {
    // The exchange endpoint is made to answer 401 with a JSON body, and the error must quote that
    // body verbatim.
    test::DevServer server({"--seed", seed, "--fault", "exchange=body:401:{\"error\":\"nope\"}"});
    auto r = run(server.url(), {"-list-locations"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(" Login failed: token exchange failed (HTTP 401): {\"error\":\"nope\"}\n")) << r.err;
}

TEST_F(Login, Listings) {
    test::DevServer server({"--seed", seed});
    test::writeStoredLogin(home.path(), server.url());
    auto loc = run(server.url(), {"-list-locations", "-list-equipment"});
    ASSERT_EQ(loc.status, 0);
    // The ID column is 6 wide and the name column 21. Dark Site has no description, so its line
    // ends in padding.
    EXPECT_TRUE(loc.out.ends_with("Available locations:\n"
                                  "ID    Name                 Description\n" +
                                  std::string(60, '-') +
                                  "\n"
                                  "3     Home                 Backyard pier\n"
                                  "4     Dark Site            \n"))
        << loc.out;
    auto eq = run(server.url(), {"-list-equipment"});
    // Record 13 has no name, so the listing shows telescope / camera in its place.
    EXPECT_TRUE(eq.out.ends_with("Available equipment:\n"
                                 "ID    Name                 Telescope       Camera\n" +
                                 std::string(70, '-') +
                                 "\n"
                                 "11    Main                 Esprit 100ED    ZWO ASI2600MM Pro\n"
                                 "12    Main                 RedCat 51       ZWO ASI585MC Pro\n"
                                 "13    Alpha / Beta         Alpha           Beta\n"))
        << eq.out;
}

TEST_F(Login, NameResolution) {
    test::DevServer server({"--seed", seed});
    test::writeStoredLogin(home.path(), server.url());
    struct Case { std::vector<std::string> args; std::string fatal; };
    // Names are trimmed and compared without regard to case: " main " matches records 11 and 12,
    // and the error lists both with their optics. Unknown names each get their own hint line.
    for (const auto& c : std::vector<Case>{
             {{"-location-name", "nowhere", "/data"}, "Failed to resolve location: location not found: nowhere"},
             {{"-equipment-name", " main ", "/data"},
              "Failed to resolve equipment: \"main\" matches 2 records: #11 Main (550 mm, 3.76 \u00b5m pixels, 23.5 mm "
              "sensor), #12 Main (250 mm, 2.90 \u00b5m pixels)\n  \u2192 use -equipment-id to say which one"},
             {{"-equipment-name", "Gamma", "/data"},
              "Failed to resolve equipment: equipment not found: Gamma\n  \u2192 run -list-equipment to see the names"},
         }) {
        auto r = run(server.url(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with(" " + c.fatal + "\n")) << r.err;
    }
    // Names that resolve get as far as the upload.
    auto ok = run(server.url(), {"-location-name", "home", "-equipment-name", "alpha / beta", "/data"});
    EXPECT_EQ(ok.err.find("resolve"), std::string::npos) << ok.err;
}

TEST_F(Login, AnswerClassificationOfTheListRequest) {
    struct Case { std::string fault; std::string message; };
    // Fault forms: status:N, a garbage body, an endless body, and body:code:json. An empty API
    // message becomes "unknown error". SERVER in a message stands for the server's real URL.
    for (const auto& c : std::vector<Case>{
             {"locations=status:401", "authentication failed (HTTP 401): your token may have expired.\n  \u2192 Re-run with "
                                      "-reset flag or delete ~/.framehaul/auth.json to re-authenticate"},
             {"locations=status:403", "authentication failed (HTTP 403)"},
             {"locations=status:502", "server error (HTTP 502): the server may be temporarily unavailable.\n  \u2192 Check "
                                      "that SERVER is reachable and try again later"},
             {"locations=garbage", "failed to parse locations response (HTTP 200): "},
             {"locations=endless", "Get \"SERVER/api/v1/list/locations\": answer larger than 32 MiB"},
             {"locations=body:404:{\"success\":false,\"message\":\"gone\",\"error\":\"E1\"}",
              "API error: failed to fetch locations: gone (code: E1)"},
             {"locations=body:404:{\"success\":false,\"message\":\"\",\"error\":\"E1\"}",
              "API error: failed to fetch locations: unknown error (code: E1)"},
         }) {
        // Each case needs its own server and a stored login for that server's URL.
        test::DevServer server({"--seed", seed, "--fault", c.fault});
        test::writeStoredLogin(home.path(), server.url());
        auto r = run(server.url(), {"-list-locations"});
        std::string want = std::regex_replace(c.message, std::regex("SERVER"), server.url());
        EXPECT_EQ(r.status, 1) << c.fault;
        EXPECT_NE(r.err.find(" Failed to list locations: " + want), std::string::npos) << c.fault << "\n" << r.err;
        EXPECT_EQ(r.out.find("Available locations"), std::string::npos);
    }
}

TEST_F(Login, SelfSignedServerNeedsInsecureSkipVerify) {
    std::string cert = home / "cert.pem", key = home / "key.pem";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                           " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    test::DevServer server({"--seed", seed, "--tls-cert", cert, "--tls-key", key});
    ASSERT_TRUE(server.url().starts_with("https://"));
    test::writeStoredLogin(home.path(), server.url());
    // Without the flag, certificate verification must fail on the first API request.
    auto refused = run(server.url(), {"-list-locations"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Failed to list locations: Get \"" + server.url() + "/api/v1/list/locations\": "),
              std::string::npos)
        << refused.err;
    // -insecure-skip-verify accepts the same server, and the listing succeeds.
    auto accepted = run(server.url(), {"-insecure-skip-verify", "-list-locations"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_NE(accepted.out.find("3     Home"), std::string::npos);
}

}  // namespace
}  // namespace fh
