#include "cli/options.h"

#include <gtest/gtest.h>

namespace fh {
namespace {

const std::string kProd = "https://api.corvane.example";
const std::string kBeta = "https://beta.corvane.example";

TEST(ResolveBaseURL, ChoosesTheServer) {
    struct Case { const char* env; std::string want; };
    for (const auto& c : std::vector<Case>{{nullptr, kProd},
                                           {"", kProd},
                                           {"  ", kProd},
                                           {" Beta ", kBeta},
                                           {"prod", kProd},
                                           {"LIVE", kProd},
                                           {"http://localhost:8080/", "http://localhost:8080"},
                                           {"https://x.example/api//", "https://x.example/api/"},
                                           {" https://x.example ", "https://x.example"}}) {
        auto r = resolveBaseURL(c.env, kProd, kBeta);
        ASSERT_TRUE(r) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(*r, c.want);
    }
}

TEST(ResolveBaseURL, RejectsWhatIsNoServerAddress) {
    for (const char* env : {"example", "ftp://files.example", "http://", "http:///path", " localhost:8080"}) {
        auto r = resolveBaseURL(env, kProd, kBeta);
        ASSERT_FALSE(r) << env;
        EXPECT_EQ(r.error().message(), std::string("CORVANE_SERVER is \"") + env +
                                           "\", which is not a server address.\n  \u2192 use \"beta\", or a full "
                                           "address such as https://beta.corvane.example");
    }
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
