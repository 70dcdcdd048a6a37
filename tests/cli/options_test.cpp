/*
 * Table-driven checks of two command-line helpers. resolveBaseURL turns the server environment
 * value into a base address or an error, and joinFolders merges the -dir value with positional
 * folders into one comma list. Every resolveBaseURL call gets the same production and beta
 * addresses, so results are compared against kProd and kBeta. The accepted cases show that blanks
 * are trimmed, keywords match in any case, one trailing slash is dropped and plain http passes
 * only for loopback hosts. The rejected cases pin the exact error text users see.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace fh {
namespace {

const std::string kProd = "https://api.corvane.example";
const std::string kBeta = "https://beta.corvane.example";

TEST(ResolveBaseURL, ChoosesTheServer) {
    struct Case { const char* env; std::string want; };
    // Unset, empty and all-blank values fall back to production, and "live" counts as "prod".
    // Loopback is decided by host: any 127.x.y.z address, [::1], and localhost in any case.
    for (const auto& c : std::vector<Case>{{nullptr, kProd},
                                           {"", kProd},
                                           {"  ", kProd},
                                           {" Beta ", kBeta},
                                           {"prod", kProd},
                                           {"LIVE", kProd},
                                           {"http://localhost:8080/", "http://localhost:8080"},
                                           {"http://127.0.0.1:35001", "http://127.0.0.1:35001"},
                                           {"http://127.8.9.10", "http://127.8.9.10"},
                                           {"http://[::1]:8080", "http://[::1]:8080"},
                                           {"http://LOCALHOST", "http://LOCALHOST"},
                                           {"https://x.example/api//", "https://x.example/api/"},
                                           {" https://x.example ", "https://x.example"}}) {
        auto r = resolveBaseURL(c.env, kProd, kBeta);
        // The failing case is named in the output; a null env cannot be streamed, so it prints as
        // (unset).
        ASSERT_TRUE(r) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(*r, c.want);
    }
}

TEST(ResolveBaseURL, RejectsWhatIsNoServerAddress) {
    // None of these has a usable scheme and host: no scheme, an ftp scheme, an empty host, or a
    // schemeless host:port after a blank.
    for (const char* env : {"example", "ftp://files.example", "http://", "http:///path", " localhost:8080"}) {
        auto r = resolveBaseURL(env, kProd, kBeta);
        ASSERT_FALSE(r) << env;
        // The message echoes the raw value, leading blank included, not the trimmed one.
        EXPECT_EQ(r.error().message(), std::string("CORVANE_SERVER is \"") + env +
                                           "\", which is not a server address.\n  \u2192 use \"beta\", or a full "
                                           "address such as https://beta.corvane.example");
    }
}

// The bearer token goes with every request, so plain http is only for this computer.
TEST(ResolveBaseURL, RefusesPlainHttpBeyondThisComputer) {
    for (const char* env : {"http://corvane.example", "http://192.168.1.20:8080/", "http://127.0.0.1.evil.example",
                            "http://localhost.evil.example", "http://[::2]:80", "http://128.0.0.1",
                            "http://127.0.0.1@evil.example"}) {
        auto r = resolveBaseURL(env, kProd, kBeta);
        ASSERT_FALSE(r) << env;
        EXPECT_NE(r.error().message().find("a plain http address: the login token would cross the network "
                                           "unencrypted.\n  \u2192 use https://"),
                  std::string::npos)
            << r.error().message();
    }
    // The suggested https address keeps the path of the original, here /api.
    EXPECT_EQ(resolveBaseURL("http://corvane.example/api", kProd, kBeta).error().message(),
              "CORVANE_SERVER is \"http://corvane.example/api\", a plain http address: the login token would cross the "
              "network unencrypted.\n  \u2192 use https://corvane.example/api; plain http is only for a server on this "
              "computer (localhost, 127.0.0.1)");
}

TEST(JoinFolders, DirFirstThenPositional) {
    EXPECT_EQ(joinFolders("one", {"two", "three"}), "one,two,three");
    EXPECT_EQ(joinFolders("", {"one", "two", "three"}), "one,two,three");
    EXPECT_EQ(joinFolders("", {"one"}), "one");
    EXPECT_EQ(joinFolders("a,b", {}), "a,b");
    EXPECT_EQ(joinFolders("", {}), "");
}

}  // namespace
}  // namespace fh
