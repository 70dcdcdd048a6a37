/*
 * Checks the JSON helpers built on nlohmann::json: parsing with readable errors, type-checked
 * reading of object members, and encoding that refuses non-finite numbers. readMember leaves the
 * target unchanged for a missing or null member. When the JSON type does not fit, it fails with a
 * message naming the member and the wanted type.
 */
#include "core/json.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fh {
namespace {

TEST(ReadMember, TypesAreChecked) {
    auto doc = parseJson(R"({"s":"x","i":12,"big":18446744073709551615,"f":1.5,"b":true,"n":null})");
    ASSERT_TRUE(doc);
    std::string s = "keep";
    int64_t i = 0;
    bool b = false;
    double f = 0;
    EXPECT_TRUE(readMember(*doc, "s", s));
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(readMember(*doc, "n", s)) << "null leaves the value";
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(readMember(*doc, "missing", i));
    EXPECT_TRUE(readMember(*doc, "i", i));
    EXPECT_EQ(i, 12);
    // An integer may be read into a double, but 1.5 may not be read into int64.
    EXPECT_TRUE(readMember(*doc, "i", f));
    EXPECT_EQ(f, 12.0);
    EXPECT_TRUE(readMember(*doc, "b", b));
    EXPECT_TRUE(b);

    auto bad = readMember(*doc, "f", i);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "cannot unmarshal number 1.5 into member \"f\" of type int64");
    // 18446744073709551615 is the largest unsigned 64-bit value, beyond the int64 range.
    EXPECT_FALSE(readMember(*doc, "big", i)) << "beyond int64";
    EXPECT_FALSE(readMember(*doc, "s", i));
    EXPECT_FALSE(readMember(*doc, "i", s));
    EXPECT_FALSE(readMember(*doc, "b", i));
    EXPECT_FALSE(readMember(*doc, "i", b));
}

TEST(ParseJson, ErrorsAreReadable) {
    auto empty = parseJson("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "unexpected end of JSON input");
    auto broken = parseJson("{\"a\":");
    ASSERT_FALSE(broken);
    // The message must not carry the library's own exception prefix.
    EXPECT_EQ(broken.error().message().find("[json.exception"), std::string::npos);
    EXPECT_FALSE(requireObject(*parseJson("[1]")));
}

TEST(EncodeJson, RefusesNonFiniteAndReplacesBadUtf8) {
    Json doc = Json::object();
    doc["a"] = 1;
    doc["nested"] = Json::object();
    EXPECT_EQ(*encodeJsonIndented(doc), "{\n  \"a\": 1,\n  \"nested\": {}\n}");
    // NaN has no JSON form, so encoding fails.
    doc["x"] = std::nan("");
    EXPECT_FALSE(encodeJson(doc));
    Json text = Json::object();
    text["name"] = std::string("Caf\xe9");
    // The lone byte E9 is not valid UTF-8, so it is replaced by U+FFFD, written as EF BF BD.
    EXPECT_EQ(*encodeJson(text), "{\"name\":\"Caf\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace fh
