/*
 * Checks shell-style glob matching of single names and the expansion of a pattern against the file
 * system. matchPattern reports a malformed pattern as an error instead of a non-match.
 * expandPattern returns the matching paths in sorted order, or an empty list when nothing matches.
 */
#include "core/pattern.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fh {
namespace {

TEST(MatchPattern, GlobSyntax) {
    struct Case { const char* pattern; const char* name; bool want; };
    // Matching is case-sensitive, * never crosses /, and a leading dot needs no special pattern. ?
    // takes one character, µ included, so matching works per character. Both ^ and ! negate a set,
    // and a backslash escapes the next character.
    for (auto c : {Case{"*.fit*", "M31_0001.fits", true}, {"*.fit*", "a.fit", true}, {"*.fit*", "a.fits.fz", true},
                   {"*.fit*", "a.FITS", false}, {"*.fit*", ".hidden.fits", true}, {"*.fit*", "notes.txt", false},
                   {"?31", "M31", true}, {"?31", "µ31", true}, {"?31", "MM31", false},
                   {"[a-c]x", "bx", true}, {"[^a-c]x", "bx", false}, {"[!a-c]x", "dx", true},
                   {"a,b", "a,b", true}, {"\\*", "*", true}, {"\\*", "x", false}, {"*", "a/b", false},
                   {"**", "abc", true}, {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false}}) {
        auto m = matchPattern(c.pattern, c.name);
        ASSERT_TRUE(m) << c.pattern;
        EXPECT_EQ(*m, c.want) << c.pattern << " " << c.name;
    }
    // An unclosed set, an empty set, a trailing backslash and an open range all fail with the same
    // message.
    for (const char* bad : {"[", "a[", "[]", "x\\", "[a-", "*[z"}) {
        auto m = matchPattern(bad, "zzz");
        ASSERT_FALSE(m) << bad;
        EXPECT_EQ(m.error().message(), "syntax error in pattern");
    }
}

TEST(ExpandPattern, SortedMatchesPerFolder) {
    test::TempDir dir;
    for (const char* f : {"b/x", "a/x", "c.txt", "ab/x"}) test::writeFile(dir / f, "");
    // a* matches the folders a and ab but not b or c.txt, and the results come back sorted.
    auto m = expandPattern(dir / "a*");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (std::vector<std::string>{dir / "a", dir / "ab"}));
    auto nested = expandPattern(dir / "*/x");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->size(), 3u);
    EXPECT_EQ(*expandPattern(dir / "c.txt"), std::vector<std::string>{dir / "c.txt"});
    EXPECT_TRUE(expandPattern(dir / "nothing*")->empty());
    EXPECT_FALSE(expandPattern(dir / "[bad"));
}

}  // namespace
}  // namespace fh
