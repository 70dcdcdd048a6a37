// Version comparison, the hourly rhythm of the automatic check, text wrapping and the prompt.
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "update/manifest.h"
#include "core/text.h"
#include "update/notice.h"
#include "update/version.h"

namespace fh {
namespace {

// A component that does not parse as a whole number ends the comparison with the result reached so
// far, and a missing component counts as 0. So "v1.2.0", an empty string and "1..2" all give 0,
// and so do "-1" and a 20-digit value. "1.2.0-rc1" gives -1 because 1 < 2 is decided before
// "0-rc1" is reached, "1.1" equals "1.1.0", and the fifth component of "1.1.0.0.1" decides -1.
TEST(CompareVersions, ComponentByComponentUntilOneIsNotANumber) {
    struct Case { const char* a; const char* b; int want; };
    for (const auto& c : std::vector<Case>{
             {"1.1.0", "1.2", -1},        {"1.1.0", "1.1", 0},         {"1.10.0", "1.9.9", 1},
             {"1.1.0", "v1.2.0", 0},      {"1.1.0", "1.1.1-rc1", 0},   {"1.1.0", "1.2.0-rc1", -1},
             {" 1.1.0 ", "1.1.0\n", 0},   {"1.1.0", "1. 2.0", -1},     {"2", "1.99", 1},
             {"1.1.0", "", 0},            {"1.1.0", "1..2", 0},       {"1.-1", "1.0", 0},
             {"1.1.0", "99999999999999999999.0", 0},                   {"1.1.0", "1.1.0.0.1", -1},
         })
        EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(ShouldCheckForUpdate, OnceAnHour) {
    // The reference time has a +02:00 offset. The UTC case below (09:00:01Z is 11:00:01 at +02:00)
    // shows that stamps are compared as instants, not as text.
    Time at = parseRFC3339("2024-05-01T12:00:00+02:00").value();
    auto stateAt = [](const std::string& text) { return UpdateState{text, "", ""}; };
    // With no saved state at all, the check is due.
    EXPECT_TRUE(shouldCheckForUpdate(nullptr, at));
    struct Case { std::string last; bool want; };
    // Empty or unparsable stamps mean the check is due. Exactly 60 minutes is already due and 59
    // is not, so the hour boundary is inclusive.
    for (const auto& c : std::vector<Case>{
             {"", true},
             {"not a time", true},
             {"2024-05-01T11:01:00+02:00", false},  // 59 minutes ago
             {"2024-05-01T11:00:00+02:00", true},   // 60 minutes ago
             {"2024-05-01T09:00:01Z", false},       // 59:59 ago, written in UTC
             {"2024-05-01T12:30:00+02:00", false},  // in the future
             {"2024-05-01T13:30:00+02:00", false},
         }) {
        auto state = stateAt(c.last);
        EXPECT_EQ(shouldCheckForUpdate(&state, at), c.want) << c.last;
    }
    // A future stamp keeps the check off until an hour after it.
    auto future = stateAt("2024-05-01T13:00:00+02:00");
    EXPECT_FALSE(shouldCheckForUpdate(&future, parseRFC3339("2024-05-01T13:59:59+02:00").value()));
    // 14:00:00 is exactly one hour after the stamp, which matches the inclusive boundary above.
    EXPECT_TRUE(shouldCheckForUpdate(&future, parseRFC3339("2024-05-01T14:00:00+02:00").value()));
}

TEST(WrapText, FillsLinesByBytes) {
    using Lines = std::vector<std::string>;
    std::string longWord(100, 'x');
    // A word longer than the width stays whole on its own line and is not split.
    EXPECT_EQ(wrapText(longWord, 76), Lines{longWord});
    // A run of white space collapses to a single space.
    EXPECT_EQ(wrapText("two  words", 76), Lines{"two words"});
    // Empty input still yields one empty line.
    EXPECT_EQ(wrapText("", 76), Lines{""});
    // Each blank or whitespace-only line survives as an empty line, so paragraph breaks are kept.
    EXPECT_EQ(wrapText("first\n\n  \nlast", 76), (Lines{"first", "", "", "last"}));
    // "aaa bbb" is exactly 7 bytes, so a line may reach the width but not exceed it.
    EXPECT_EQ(wrapText("aaa bbb ccc", 7), (Lines{"aaa bbb", "ccc"}));
    // The long word forces breaks on both sides, so its short neighbours each get their own line.
    EXPECT_EQ(wrapText("a " + longWord + " b", 10), (Lines{"a", longWord, "b"}));
    // Bytes, not characters: "éé" is four bytes.
    EXPECT_EQ(wrapText("\u00e9\u00e9 ab", 6), (Lines{"\u00e9\u00e9", "ab"}));
    // A no-break space separates words like any other white space.
    EXPECT_EQ(wrapText("a\u00a0b", 76), Lines{"a b"});
}

TEST(PromptYesNo, OnlyYAndYesMeanYes) {
    struct Case { std::string input; bool want; };
    // Answers are trimmed and compared without case, and a trailing \r is tolerated. "y" with no
    // newline still means no, because the line was never ended.
    for (const auto& c : std::vector<Case>{{"Y\n", true}, {"  yes \n", true}, {"YES\n", true}, {"y\r\n", true},
                                           {"yep\n", false}, {"\n", false}, {"", false}, {"y", false},
                                           {"no\n", false}}) {
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(promptYesNo("  Install?", in, out), c.want) << testing::PrintToString(c.input);
        // ended is true when the input stops before a newline. In that case the prompt prints a
        // newline itself, so later output starts on a fresh line.
        bool ended = c.input.empty() || c.input.back() != '\n';
        EXPECT_EQ(out.str(), ended ? "  Install? [y/N]: \n" : "  Install? [y/N]: ");
    }
}

TEST(ShowNotice, AServersEscapeSequencesAreShownHarmlessly) {
    // HOME points at a fresh temporary folder, so the state file is written there and each test
    // starts without one.
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path());
    Notice n{"n9", "info", "Read this\x1b]0;owned\x07 now\x1b[2J", ""};
    UpdateState state;
    std::ostringstream out;
    showNotice(n, state, true, out);
    // Every ESC byte, and also the BEL that ends the title sequence, is replaced by U+FFFD, while
    // the rest of the text stays visible.
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Read this\uFFFD]0;owned\uFFFD now\uFFFD[2J"), std::string::npos) << out.str();
}

TEST(ShowNotice, OncePerIDUnlessForced) {
    test::TempDir home;
    test::ScopedEnv env("HOME", home.path());
    Notice n{"n7", "WARNING", "Servers move on Sunday.", "https://status.example"};
    UpdateState state;
    std::ostringstream first;
    showNotice(n, state, false, first);
    // The WARNING level uses the "Important" heading and info uses "Notice" (see below). The
    // message and link are indented four spaces and framed by blank lines.
    EXPECT_EQ(first.str(), "\n  Important from Corvane:\n    Servers move on Sunday.\n    https://status.example\n\n");
    EXPECT_EQ(state.LastNoticeID, "n7");
    // Showing a notice records its ID in the state object and also in .framehaul/update.json under
    // HOME.
    EXPECT_NE(test::readFile(home / ".framehaul/update.json").find("\"lastNoticeId\": \"n7\""), std::string::npos);

    std::ostringstream again, forced;
    // The same ID again without force prints nothing; with force it prints the same text byte for
    // byte.
    showNotice(n, state, false, again);
    EXPECT_EQ(again.str(), "");
    showNotice(n, state, true, forced);
    EXPECT_EQ(forced.str(), first.str());

    // A notice with no ID or no message prints nothing, even when forced.
    for (const Notice& hidden : {Notice{"", "info", "no id", ""}, Notice{"n8", "info", "", ""}}) {
        std::ostringstream out;
        showNotice(hidden, state, true, out);
        EXPECT_EQ(out.str(), "");
    }
    std::ostringstream plain;
    // A new ID is shown without force and replaces the remembered one.
    showNotice(Notice{"n9", "info", "Hello", ""}, state, false, plain);
    EXPECT_EQ(plain.str(), "\n  Notice from Corvane:\n    Hello\n\n");
    EXPECT_EQ(state.LastNoticeID, "n9");
}

// Unknown keys such as "extra" are ignored. A null artifact decodes to an empty entry and a null
// notice to no notice.
TEST(ReleaseManifest, Decoding) {
    auto full = decodeReleaseInfo(R"({"latest": "1.2.0", "minimum": "1.0.0", "extra": [1],
        "artifacts": {"linux-amd64": {"url": "https://x/b", "sha256": "AB", "size": 3}, "darwin-arm64": null},
        "notice": null})");
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->Latest, "1.2.0");
    EXPECT_EQ(full->Artifacts.at("linux-amd64").SHA256, "AB");
    EXPECT_EQ(full->Artifacts.at("darwin-arm64").URL, "");
    EXPECT_FALSE(full->Notice);

    // A top-level array, non-JSON text or any field of the wrong JSON type makes decoding fail.
    for (const char* bad : {"[]", R"({"latest": 1.2})", R"({"artifacts": []})",
                            R"({"artifacts": {"linux-amd64": {"url": 5}}})", R"({"notice": {"id": 3}})", "<html>"})
        EXPECT_FALSE(decodeReleaseInfo(bad)) << bad;
}

}  // namespace
}  // namespace fh
