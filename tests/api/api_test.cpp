/*
 * Tests of the server-facing helpers: equipment labels and name resolution, server error text,
 * request headers, the browser login's timeout and its save failure, the callback listener's
 * request-head parser, and the checks on a saved login. Tests that touch files point HOME at a
 * temporary folder through ScopedEnv.
 */
#include <chrono>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "api/auth.h"
#include "api/callback_listener.h"
#include "api/http.h"
#include "api/records.h"
#include "support/devserver.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

using test::rig;

// A name with any visible character is kept untouched, spaces included. A blank name falls back to
// the other two parts joined by " / ", or to whichever one is set, and with neither set the ID is
// shown.
TEST(EquipmentText, LabelAndSpecs) {
    EXPECT_EQ(Label(rig(1, " Main ", "A", "B")), " Main ");
    EXPECT_EQ(Label(rig(1, "  ", "Alpha", "Beta")), "Alpha / Beta");
    EXPECT_EQ(Label(rig(1, "", "Esprit 100", "")), "Esprit 100");
    EXPECT_EQ(Label(rig(1, "", "", "Beta")), "Beta");
    EXPECT_EQ(Label(rig(42, "", "", "")), "equipment #42");
    EXPECT_EQ(describeSpecs(rig(1, "", "", "", 550, 3.76, 23.5)), "550 mm, 3.76 \u00b5m pixels, 23.5 mm sensor");
    EXPECT_EQ(describeSpecs(rig(1, "", "", "")), "unspecified");
}

// Matching ignores case and surrounding spaces and accepts the joined label or either part alone;
// two hits are an error that lists both records.
TEST(ResolveEquipment, ThreePasses) {
    std::vector<Equipment> list{rig(1, "", "Alpha", "Beta"), rig(2, "Main", "X", "Y"), rig(3, "main", "Z", "W"),
                                rig(4, "", "Gamma", "Delta"), rig(5, "", "Omega", "Gamma")};
    EXPECT_EQ(resolveEquipment(list, " alpha / beta ")->ID, 1);
    EXPECT_EQ(resolveEquipment(list, "Alpha")->ID, 1);
    EXPECT_EQ(resolveEquipment(list, "Beta")->ID, 1);
    auto ambiguous = resolveEquipment(list, "MAIN");
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().message(),
              "\"MAIN\" matches 2 records: #2 Main (unspecified), #3 main (unspecified)\n  \u2192 use -equipment-id to "
              "say which one");
    // "gamma" is record 4's first part and record 5's second part, so matching on either part
    // finds both.
    auto both = resolveEquipment(list, "gamma");
    ASSERT_FALSE(both);
    EXPECT_NE(both.error().message().find("matches 2 records: #4 Gamma / Delta"), std::string::npos);
    EXPECT_EQ(resolveEquipment(list, "  ").error().message(), "no equipment name given");
    EXPECT_EQ(resolveEquipment({}, "x").error().message(), "equipment not found: x\n  \u2192 run -list-equipment to see the names");
    // A record named Alpha wins the first pass over an unnamed record reached by its telescope.
    list.push_back(rig(6, "Alpha", "Q", "R"));
    EXPECT_EQ(resolveEquipment(list, "alpha")->ID, 6);
}

TEST(ServerMessage, EnvelopeMessageOrCutBody) {
    // A JSON envelope yields its message. Other bodies are trimmed, and bodies over 300 characters
    // are cut to 300 with a marker.
    EXPECT_EQ(serverMessage(R"({"success":false,"message":"Upgrade required"})"), "Upgrade required");
    EXPECT_EQ(serverMessage("  plain text \n"), "plain text");
    std::string long1000(1000, 'x');
    EXPECT_EQ(serverMessage(long1000), std::string(300, 'x') + "... (truncated)");
    // An envelope with an empty message is returned whole.
    EXPECT_EQ(serverMessage(R"({"success":false,"message":""})"), R"({"success":false,"message":""})");
}

TEST(NewRequest, ClientHeaders) {
    Config c;
    c.Token = "secret";
    auto r = newRequest("GET", "http://127.0.0.1:1/x", "", c);
    ASSERT_TRUE(r);
    std::map<std::string, std::string> h(r->headers.begin(), r->headers.end());
    EXPECT_EQ(h["User-Agent"], test::onThisPlatform("framehaul/1.1.0 (linux/amd64)"));
    EXPECT_EQ(h["X-Client-Id"], "framehaul");
    EXPECT_EQ(h["X-Client-Version"], "1.1.0");
    EXPECT_EQ(h["Authorization"], "Bearer secret");
    c.Token.clear();
    auto anonymous = newRequest("GET", "http://127.0.0.1:1/x", "", c);
    // Without a token no Authorization header is sent at all, not even an empty one.
    for (auto& [name, value] : anonymous->headers) EXPECT_NE(name, "Authorization");
    // A newline in the URL stops the request from being built.
    EXPECT_FALSE(newRequest("GET", "http://a\nb", "", c));
}

TEST(BrowserLogin, TimesOutAndClosesThePort) {
    test::TempDir home;
    test::ScopedEnv homeEnv("HOME", home.path());
    // PATH puts the test's opener folder first. With the opener in mode "none", the login must end
    // through its one-second timeout, and the five-second bound catches a wait that ignores it.
    test::ScopedEnv path("PATH", test::fakeOpenerDir(home.path()) + ":" + std::getenv("PATH"));
    test::ScopedEnv mode("FH_OPENER_MODE", "none");
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    auto r = browserLogin("http://127.0.0.1:1", false, std::chrono::seconds(1));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "authentication timed out after 1 seconds");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(out.find("Waiting for authentication..."), std::string::npos);
}

// The callback listener reads the browser's request head itself: what it parses decides which
// requests the login listens to.
TEST(CallbackRequestHead, ParsesWhatBrowsersSendAndRefusesTheRest) {
    // Covers %2F decoding, '+' as a space, a repeated token with an empty second value, a key with
    // no '=', and header names in different case.
    auto ok = parseRequestHead("GET /callback?state=ab%2Fc&token=t+1&token=&x HTTP/1.1\r\n"
                               "Host: 127.0.0.1:5000\r\nUser-Agent:  Mozilla/5.0 \r\nHOST: again");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->method, "GET");
    EXPECT_EQ(ok->path, "/callback");
    EXPECT_EQ(ok->query.count("state"), 1u);
    EXPECT_EQ(ok->query.find("state")->second, "ab/c");
    EXPECT_EQ(ok->query.count("token"), 2u);  // a doubled parameter stays visible as such
    // find returns the first of the two token values, decoded.
    EXPECT_EQ(ok->query.find("token")->second, "t 1");
    EXPECT_EQ(ok->query.count("x"), 1u);
    EXPECT_EQ(ok->headers.count("host"), 2u);  // names in any case are one header
    EXPECT_EQ(ok->header("user-agent"), "Mozilla/5.0");

    // Refused: an empty head, a request line with fewer or more than three parts, a path without a
    // leading slash, a protocol other than HTTP, and header lines with no colon, an empty name or
    // a space in the name.
    for (const char* head : {"", "GET", "GET /callback", "GET /callback HTTP/1.1 extra", "GET callback HTTP/1.1",
                             "GET /callback SPDY/3", "GET /callback HTTP/1.1\r\nNo colon here",
                             "GET /callback HTTP/1.1\r\n: empty name", "GET /callback HTTP/1.1\r\nBad Name: x"})
        EXPECT_FALSE(parseRequestHead(head)) << head;
    // An escape cut short is kept as it stands rather than read past the end.
    auto cut = parseRequestHead("GET /callback?token=ab%4 HTTP/1.1");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->query.find("token")->second, "ab%4");
}

TEST(LoadSavedAuth, ServerAndExpiry) {
    test::TempDir home;
    test::ScopedEnv homeEnv("HOME", home.path());
    resetServerState();
    // Run first with no file, then against the saved file: the wrong server, loose permissions, an
    // expired time, an unreadable time and broken JSON.
    EXPECT_EQ(loadSavedAuthFull("https://x.example").error().message(), "no saved auth found");
    SavedAuth a{"t", "https://beta.corvane.example", "ada", "", ""};
    ASSERT_TRUE(saveAuth(a));
    EXPECT_EQ(loadSavedAuthFull("http://localhost:8080").error().message(),
              "saved auth is for a different server (https://beta.corvane.example)");
    EXPECT_TRUE(loadSavedAuthFull("https://beta.corvane.example"));
    // A token file others can read is made owner-only again, and the user is told.
    const std::string authPath = *getAuthFilePath();
    ASSERT_EQ(::chmod(authPath.c_str(), 0644), 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loadSavedAuthFull("https://beta.corvane.example"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Made " + authPath + " readable by you only: others could read your login token\n");
    EXPECT_EQ(test::fileMode(authPath), 0600u);
    // An expiry one minute in the past is refused, and the message names the stored time.
    a.ExpiresAt = formatRFC3339(localTime(now().unixSeconds - 60));
    ASSERT_TRUE(saveAuth(a));
    EXPECT_EQ(loadSavedAuthFull(a.BaseURL).error().message(), "saved auth token has expired (expired " + a.ExpiresAt + ")");
    a.ExpiresAt = "not a time";
    ASSERT_TRUE(saveAuth(a));
    EXPECT_TRUE(loadSavedAuthFull(a.BaseURL)) << "an unreadable expiry counts as not expired";
    test::writeFile(*getAuthFilePath(), "{");
    // rfind from position 0 only checks that the message starts with the prefix.
    EXPECT_EQ(loadSavedAuthFull(a.BaseURL).error().message().rfind("failed to parse auth file: ", 0), 0u);
}

TEST(LoginSaveFailure, StillReturnsTheToken) {
    test::TempDir home;
    test::writeFile(home / "file", "");
    test::ScopedEnv homeEnv("HOME", home / "file");  // settings folder cannot be made
    test::ScopedEnv path("PATH", test::fakeOpenerDir(home.path()) + ":" + std::getenv("PATH"));
    test::ScopedEnv mode("FH_OPENER_MODE", "follow");
    // The login is expected to succeed against this server, so saving the token is the only step
    // that fails.
    test::DevServer server({"--seed", test::writeSeed(home.path())});
    testing::internal::CaptureStdout();
    auto r = browserLogin(server.url(), false, std::chrono::seconds(10));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r) << r.error().message();
    // The token is still returned; the user is warned with the folder error and told the token
    // works for this session.
    EXPECT_NE(out.find("Warning: Could not save auth token: failed to create config directory: "), std::string::npos) << out;
    EXPECT_NE(out.find("You can still use the token for this session.\nAuthenticated as: ada\n"), std::string::npos);
}

}  // namespace
}  // namespace fh
