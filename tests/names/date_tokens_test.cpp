/*
 * Tests the date and panel token checks used on folder names. isDateToken wants exactly three
 * numeric fields separated by "-", "/" or "_", and ignores the spaces around them.
 * leadingDateToken and stripLeadingDate look only at the start of a name, and isPanelFolder wants
 * a name, an underscore and a number or a range.
 */
#include "names/date_tokens.h"

#include <gtest/gtest.h>

namespace fh {
namespace {

TEST(DateTokens, Recognised) {
    for (const char* yes : {"2024-03-05", "05/03/2024", "2024_3_5", "24-03-05", "1-2-3", " 2024-03-05 "})
        EXPECT_TRUE(isDateToken(yes)) << yes;
    // Rejected: no separators, two or four fields, a three-digit middle field, two four-digit
    // fields, a five-digit field, an empty field and letters.
    for (const char* no : {"20240305", "2024-03", "2024-03-05-01", "2024-003-05", "2024-03-2024", "12345-1-1",
                           "2024--05", "a-b-c", "2024-03-5x", ""})
        EXPECT_FALSE(isDateToken(no)) << no;
}

TEST(DateTokens, LeadingAndStripped) {
    EXPECT_EQ(leadingDateToken(" 2024-03-05 M31"), "2024-03-05");
    EXPECT_EQ(leadingDateToken("M31 2024-03-05"), "");
    EXPECT_TRUE(isDateFolderName("2024-03-05"));
    EXPECT_FALSE(isDateFolderName("  "));
    struct Case { const char* in; const char* rest; bool stripped; };
    // A date is stripped only when a non-empty remainder follows the separators. Otherwise the
    // input comes back unchanged and the flag is false.
    for (auto c : {Case{"2024-03-05 - M31", "M31", true}, {"2024-03-05 _.,/ NGC 7000", "NGC 7000", true},
                   {"2024-03-05", "2024-03-05", false}, {"2024-03-05 --", "2024-03-05 --", false},
                   {" M31 2024-03-05", " M31 2024-03-05", false}}) {
        auto [rest, ok] = stripLeadingDate(c.in);
        EXPECT_EQ(rest, c.rest) << c.in;
        EXPECT_EQ(ok, c.stripped) << c.in;
    }
}

TEST(PanelFolder, UnderscoreThenNumbers) {
    for (const char* yes : {"M31_2", "NGC 7000_1-3", "a_0"}) EXPECT_TRUE(isPanelFolder(yes)) << yes;
    for (const char* no : {"Panel_A", "_2", "M31", "M31_", "M31_1-", "M31_-1", "M31_1-2-3", "M31_2 "})
        EXPECT_FALSE(isPanelFolder(no)) << no;
}

}  // namespace
}  // namespace fh
