/*
 * Tests of the command-line parser against the program's real option set: the accepted forms of
 * options, where option parsing ends, help and error texts, boolean spellings and the option
 * listing. parse() builds a fresh FlagSet and Options for every case.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include "cli/options.h"

namespace fh {
namespace {

// Holds the parse outcome next to the Options and FlagSet that defineOptions connected.
struct Parsed {
    FlagSet::Outcome outcome;
    Options o;
    FlagSet flags;
};

std::unique_ptr<Parsed> parse(std::vector<std::string> args) {
    // Kept on the heap, so p->o and p->flags stay at the addresses defineOptions was given after
    // the pointer is returned.
    auto p = std::make_unique<Parsed>();
    defineOptions(p->flags, p->o);
    p->outcome = p->flags.parse(args);
    return p;
}

TEST(FlagSet, FormsOfOptions) {
    // Mixes one and two dashes, "=value" and separate values, and a negative number taken as a
    // value rather than as a flag.
    auto p = parse({"--dir", "a", "-location-id=12", "-tui", "-normalize-names=false", "--location-radius-km", "2.5",
                    "-equipment-id", "-3", "folder", "-x"});
    ASSERT_EQ(p->outcome, FlagSet::Outcome::Ok) << p->flags.error();
    EXPECT_EQ(p->o.dir, "a");
    EXPECT_EQ(p->o.locationID, 12);
    EXPECT_TRUE(p->o.tui);
    EXPECT_FALSE(p->o.normalizeNames);
    EXPECT_EQ(p->o.locationRadiusKm, 2.5);
    EXPECT_EQ(p->o.equipmentID, -3);
    // The first argument that is not a flag makes everything after it positional, so "-x" is never
    // parsed as an option.
    EXPECT_EQ(p->flags.positional(), (std::vector<std::string>{"folder", "-x"})) << "parsing stops at a folder";
    EXPECT_TRUE(p->flags.wasSet("tui"));
    // wasSet reports an option given explicitly, even one set to false.
    EXPECT_TRUE(p->flags.wasSet("normalize-names"));
    EXPECT_FALSE(p->flags.wasSet("frame-types"));
    // Options that are not given keep their defaults.
    EXPECT_EQ(p->o.frameTypes, "light");
}

TEST(FlagSet, DoubleDashAndLoneDashEndOptions) {
    // "--" ends options and is dropped; a lone "-" ends them too but is kept as a positional,
    // which is why q has two.
    auto p = parse({"-tui", "--", "-reset"});
    ASSERT_EQ(p->outcome, FlagSet::Outcome::Ok);
    EXPECT_FALSE(p->o.reset);
    EXPECT_EQ(p->flags.positional(), std::vector<std::string>{"-reset"});
    auto q = parse({"-", "-tui"});
    ASSERT_EQ(q->outcome, FlagSet::Outcome::Ok);
    EXPECT_FALSE(q->o.tui);
    EXPECT_EQ(q->flags.positional().size(), 2u);
    auto r = parse({"-frame-types=light", "-frame-types", "all"});
    EXPECT_EQ(r->o.frameTypes, "all") << "the last occurrence wins";
    EXPECT_TRUE(r->flags.wasSet("frame-types"));
}

TEST(FlagSet, HelpAndErrors) {
    EXPECT_EQ(parse({"-h"})->outcome, FlagSet::Outcome::Help);
    EXPECT_EQ(parse({"--help"})->outcome, FlagSet::Outcome::Help);
    struct Case { std::vector<std::string> args; const char* error; };
    // Each case checks the exact message text. Hexadecimal is refused, a number beyond int64 is
    // out of range, a boolean takes only its accepted words, a flag that needs a value cannot come
    // last, and "---dir" and "-=x" are syntax errors.
    for (const auto& c : std::vector<Case>{
             {{"-x"}, "flag provided but not defined: -x"},
             {{"-location-id", "abc"}, "invalid value \"abc\" for flag -location-id: parse error"},
             {{"-location-id=0x10"}, "invalid value \"0x10\" for flag -location-id: parse error"},
             {{"-equipment-id=99999999999999999999"},
              "invalid value \"99999999999999999999\" for flag -equipment-id: value out of range"},
             {{"-location-radius-km", "far"}, "invalid value \"far\" for flag -location-radius-km: parse error"},
             {{"-tui=yes"}, "invalid boolean value \"yes\" for -tui: parse error"},
             {{"-dir"}, "flag needs an argument: -dir"},
             {{"---dir"}, "bad flag syntax: ---dir"},
             {{"-=x"}, "bad flag syntax: -=x"},
         }) {
        auto p = parse(c.args);
        EXPECT_EQ(p->outcome, FlagSet::Outcome::Error) << c.error;
        EXPECT_EQ(p->flags.error(), c.error);
    }
}

TEST(FlagSet, BooleanWords) {
    // Six spellings are accepted for each value.
    for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(parse({std::string("-tui=") + yes})->o.tui);
    for (const char* no : {"0", "f", "F", "FALSE", "false", "False"})
        EXPECT_FALSE(parse({"-normalize-names=" + std::string(no)})->o.normalizeNames);
    // The most negative int64 value parses without overflow.
    EXPECT_EQ(parse({"-location-id=-9223372036854775808"})->o.locationID, INT64_MIN);
}

TEST(FlagSet, OptionListing) {
    auto p = parse({});
    // The listing starts with -allow-equipment-mismatch and ends with -version. Flags that take
    // values show their type after the name, and some entries end with their default in
    // parentheses.
    const std::string listing = p->flags.defaults();
    EXPECT_TRUE(listing.starts_with("  -allow-equipment-mismatch\n    \tUpload even when the frames' focal length or "
                                    "pixel size contradicts the chosen equipment\n  -dir string\n    \tDirectory to "
                                    "scan for FITS files (supports glob patterns, comma-separated)\n"))
        << listing;
    for (const char* entry :
         {"  -frame-types string\n    \tFrame types to upload, comma-separated: light, flat, darkflat, dark, bias "
          "\u2014 or 'all' (default \"light\")\n",
          "  -location-id int\n    \tOverride default location ID\n",
          "  -location-radius-km float\n    \tHow close (km) FITS coordinates must be to an existing location to reuse "
          "it before offering to create a new one (default 50)\n",
          "(ngc7688 -> NGC 7688); -normalize-names=false to keep names as captured (default true)\n",
          "  -version\n    \tShow version and exit\n"})
        EXPECT_NE(listing.find(entry), std::string::npos) << entry;
    EXPECT_TRUE(listing.ends_with("  -version\n    \tShow version and exit\n"));
}

}  // namespace
}  // namespace fh
