/*
 * Tests `parseFitsHeader`, which reads 80-byte cards from a `ByteReader` until an END card. The
 * tests cover its messages for empty, truncated and byte-limited input, how comment, history,
 * continuation and repeated keywords are kept, and what the typed getters return for each stored
 * kind. `parse()` wraps the reader and header into a `Result`, passing the parser's error through
 * unchanged.
 */
#include "fits/header.h"

#include <gtest/gtest.h>

#include "support/fits_builder.h"

namespace fh {
namespace {

using test::card;
using test::rawCard;

// The default limit of `SIZE_MAX` leaves the reader unbounded.
Result<FitsHeader> parse(const std::string& bytes, size_t limit = SIZE_MAX) {
    ByteReader reader(bytes, limit);
    FitsHeader h;
    if (auto ok = parseFitsHeader(reader, h); !ok) return fail(ok.error());
    return h;
}

TEST(ParseFitsHeader, EndOfStreamAndEndCard) {
    // An empty stream holds no header: an empty file is not a frame (it would become a record
    // made up wholly of defaults).
    auto empty = parse("");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "error reading FITS header: file is empty");

    // 100 bytes hold one whole card and 20 bytes of a second, with no END card.
    auto short100 = parse(std::string(100, ' '));
    ASSERT_FALSE(short100);
    EXPECT_EQ(short100.error().message(), "error reading FITS header: unexpected EOF");

    // END on the 36th card of the first block: nothing after it is read.
    std::vector<std::string> cards;
    // 35 cards plus the END card written by the builder make 36 cards of 80 bytes, exactly one
    // 2880-byte block.
    for (int i = 0; i < 35; ++i) cards.push_back(card("K" + std::to_string(i), std::to_string(i)));
    std::string bytes = test::fitsFile(cards) + card("AFTER", "1");
    auto h = parse(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetInt("K34", -1), 34);
    EXPECT_FALSE(h->has("AFTER"));

    // END followed by a blank and text still ends; "ENDX" does not.
    auto endText = parse(card("A", "1") + rawCard("END     junk") + card("B", "2"));
    ASSERT_TRUE(endText);
    EXPECT_FALSE(endText->has("B"));
    auto notEnd = parse(card("A", "1") + rawCard("ENDX = 3"));
    ASSERT_TRUE(notEnd);
    EXPECT_EQ(notEnd->GetInt("ENDX", 0), 3);
}

TEST(ParseFitsHeader, ByteLimitInsideACardFails) {
    std::string noEnd;
    // 20 cards are 1600 bytes. A limit of 1000 cuts the reader off 40 bytes into the thirteenth
    // card.
    for (int i = 0; i < 20; ++i) noEnd += card("K", "1");
    auto r = parse(noEnd, 1000);  // 1000 is not a multiple of 80
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "error reading FITS header: unexpected EOF");
}

TEST(ParseFitsHeader, CommentsHistoryAndDuplicates) {
    // COMMENT and HISTORY are not stored even when written with "=", and the CONTINUE card is
    // dropped. A repeated keyword replaces the earlier one, comment included, so only one keyword
    // remains.
    auto h = parse(test::fitsFile({card("OBJECT", "'first'"), rawCard("COMMENT = 'not a value'"),
                                   rawCard("HISTORY = 5"), card("OBJECT", "'second'", "later wins"),
                                   rawCard("CONTINUE  'x'")}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetString("OBJECT", ""), "second");
    EXPECT_EQ(h->get("OBJECT")->comment, "later wins");
    EXPECT_FALSE(h->has("COMMENT"));
    EXPECT_FALSE(h->has("HISTORY"));
    EXPECT_EQ(h->keywords(), std::vector<std::string>{"OBJECT"});
}

TEST(Getters, ConversionsPerStoredKind) {
    auto h = parse(test::fitsFile({card("TEXT", "'800'"), card("TEXTBAD", "'abc'"), card("INT", "800"),
                                   card("REAL", "800."), card("BIG", "1234567."), card("TINY", "0.00001"),
                                   card("NEG", "-2.7"), card("LOGIC", "T"), card("XBINNING", "2.0")}));
    ASSERT_TRUE(h);
    struct Case { const char* key; const char* s; double f; int64_t i; };
    // `GetString` formats reals in the shortest form, so "800." gives "800", 1234567. gives
    // "1.234567e+06" and 0.00001 gives "1e-05". Logicals become "true". `GetFloat` and `GetInt`
    // parse numeric text but return the default for other text and for logicals. `GetInt`
    // truncates toward zero, so -2.7 gives -2 and 0.00001 gives 0.
    for (auto c : {Case{"TEXT", "800", 800, 800}, {"TEXTBAD", "abc", -1, -1}, {"INT", "800", 800, 800},
                   {"REAL", "800", 800, 800}, {"BIG", "1.234567e+06", 1234567, 1234567},
                   {"TINY", "1e-05", 0.00001, 0}, {"NEG", "-2.7", -2.7, -2}, {"LOGIC", "true", -1, -1},
                   {"MISSING", "dflt", -1, -1}, {"XBINNING", "2", 2, 2}}) {
        EXPECT_EQ(h->GetString(c.key, "dflt"), c.s) << c.key;
        EXPECT_EQ(h->GetFloat(c.key, -1), c.f) << c.key;
        EXPECT_EQ(h->GetInt(c.key, -1), c.i) << c.key;
    }
    EXPECT_EQ(h->GetInt("OBSERVATORY", 7), 7) << "keywords longer than eight characters never match";
}

}  // namespace
}  // namespace fh
