/*
 * Checks frame-type naming and the filter built from it. canonicalFrameType reads free text
 * loosely, and exactFrameType accepts only whole names with an optional plural. parseFrameTypes
 * turns a comma list into a FrameTypeFilter whose spec() parses back to an equal filter. spec,
 * describe and the skipped-frame summary all use the order light, flat, darkflat, dark, bias.
 */
#include "core/frame_types.h"

#include <gtest/gtest.h>

namespace fh {
namespace {

TEST(CanonicalFrameType, LooseReading) {
    struct Case { const char* in; const char* want; };
    // Case, blanks, underscores and words such as Frame, Field or Master do not change the result.
    // Object and science mean light, but Objects does not; dark and flat in either order mean
    // darkflat; offset and zero mean bias. Text with no known name gives empty.
    for (auto c : {Case{"Light Frame", "light"}, {"LIGHT", "light"}, {"light_frame", "light"}, {"Science", "light"},
                   {"object", "light"}, {"Objects", ""}, {"Flat Field", "flat"}, {"Dark Flat", "darkflat"},
                   {"FlatDark", "darkflat"}, {"Master Dark", "dark"}, {"Bias Frame", "bias"}, {"OFFSET", "bias"},
                   {"zero", "bias"}, {"", ""}, {"  --  ", ""}, {"Tricolor", ""}})
        EXPECT_EQ(canonicalFrameType(c.in), c.want) << c.in;
}

TEST(ExactFrameType, WholeWordsOnly) {
    struct Case { const char* in; const char* want; };
    // A plural s and darkflat in either order are accepted, but extra words, as in LightFrames, or
    // any other name give empty.
    for (auto c : {Case{"Lights", "light"}, {"FLATS", "flat"}, {"Dark_Flats", "darkflat"}, {"flatdarks", "darkflat"},
                   {"Darks", "dark"}, {"Biases", "bias"}, {"Offset", "bias"}, {"zero", "bias"}, {"M31", ""},
                   {"LightFrames", ""}, {"", ""}})
        EXPECT_EQ(exactFrameType(c.in), c.want) << c.in;
}

TEST(ParseFrameTypes, DefaultsAllAndLists) {
    struct Case { const char* in; const char* spec; const char* describe; };
    // Blank input defaults to light. Items are read loosely and sorted into canonical order, so
    // the bias-first list comes out light first.
    for (auto c : {Case{"", "light", "light"}, {"  ", "light", "light"}, {"ALL", "all", "all frames"},
                   {"all", "all", "all frames"}, {"lights, flats", "light,flat", "light + flat"},
                   {"Light Frame, flat field", "light,flat", "light + flat"}, {"science", "light", "light"},
                   {"bias,dark,flat,darkflat,light", "light,flat,darkflat,dark,bias",
                    "light + flat + darkflat + dark + bias"}}) {
        auto f = parseFrameTypes(c.in);
        ASSERT_TRUE(f) << c.in;
        EXPECT_EQ(f->spec(), c.spec) << c.in;
        EXPECT_EQ(f->describe(), c.describe) << c.in;
        // Parsing the spec again must give an equal filter.
        auto again = parseFrameTypes(f->spec());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *f) << "spec reads back: " << c.in;
    }
}

TEST(ParseFrameTypes, NamesTheBadItem) {
    struct Case { const char* in; const char* item; };
    // Empty items fail too, including the one a trailing comma leaves, and the error quotes the
    // trimmed item.
    for (auto c : {Case{"foo", "\"foo\""}, {"light,,flat", "\"\""}, {"light,", "\"\""}, {" light , nope ", "\"nope\""}}) {
        auto f = parseFrameTypes(c.in);
        ASSERT_FALSE(f) << c.in;
        EXPECT_EQ(f.error().message(),
                  std::string("unknown frame type ") + c.item + " (want light, flat, darkflat, dark, bias, or all)");
    }
}

TEST(FrameTypeFilter, AllowsUntypedFramesAlways) {
    auto lights = FrameTypeFilter::only({"light"});
    EXPECT_TRUE(lights.allows("light"));
    // An empty type is a frame whose type is unknown, and every filter lets it through, even the
    // empty one.
    EXPECT_TRUE(lights.allows(""));
    EXPECT_FALSE(lights.allows("flat"));
    EXPECT_TRUE(FrameTypeFilter::allTypes().allows("bias"));
    auto none = FrameTypeFilter::only({});
    EXPECT_EQ(none.describe(), "nothing");
    EXPECT_EQ(none.spec(), "");
    EXPECT_FALSE(none.allows("light"));
    EXPECT_TRUE(none.allows(""));
}

TEST(DescribeSkippedFrames, CanonicalOrderWithoutZeros) {
    EXPECT_EQ(describeSkippedFrames({}), "");
    // Zero counts are dropped and the order follows the canonical list, so flat comes before dark
    // whatever the input order.
    EXPECT_EQ(describeSkippedFrames({{"dark", 40}, {"flat", 12}, {"bias", 0}}), "12 flat, 40 dark");
    EXPECT_EQ(describeSkippedFrames({{"flat", 20}}), "20 flat");
}

}  // namespace
}  // namespace fh
