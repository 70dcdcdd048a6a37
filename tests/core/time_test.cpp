/*
 * Tests timestamp parsing and formatting: parseDateTime accepts date-times with an optional
 * fraction and zone and rejects near-misses, parseRFC3339 also requires a zone, formatRFC3339
 * prints a Time in its own offset, and logTimestamp has a fixed 19-character shape. The local-time
 * checks set TZ through ScopedEnv and then call tzset so the C library rereads the variable;
 * localTime uses whatever zone was read last, so that order is needed.
 */
#include "core/time.h"

#include <ctime>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fh {
namespace {

TEST(ParseDateTime, AcceptsTheFourLayouts) {
    // 2024-03-05T21:14:07Z is 1709673247.
    struct Case { const char* in; int64_t sec; int32_t nanos; int32_t offset; };
    // The offset is subtracted to reach UTC (+01:00 gives 1709673247 - 3600, -05:30 adds 19800).
    // Fractions beyond nine digits are truncated, not rounded, a comma works as the decimal mark,
    // a one-digit hour is accepted, text without a zone is read as UTC with offset 0, and instants
    // before the epoch go negative.
    for (auto c : {Case{"2024-03-05T21:14:07", 1709673247, 0, 0},
                   {"2024-03-05T21:14:07Z", 1709673247, 0, 0},
                   {"2024-03-05T21:14:07.1234567", 1709673247, 123456700, 0},
                   {"2024-03-05T21:14:07,5", 1709673247, 500000000, 0},
                   {"2024-03-05T21:14:07.123+01:00", 1709673247 - 3600, 123000000, 3600},
                   {"2024-03-05T21:14:07-05:30", 1709673247 + 5 * 3600 + 1800, 0, -(5 * 3600 + 1800)},
                   {"2024-03-05T21:14:07.1234567891234", 1709673247, 123456789, 0},
                   {"2024-03-05T1:14:07", 1709673247 - 20 * 3600, 0, 0},
                   {"2024-02-29T00:00:00", 1709164800, 0, 0},
                   {"1969-12-31T23:59:59Z", -1, 0, 0}}) {
        auto t = parseDateTime(c.in);
        ASSERT_TRUE(t) << c.in;
        EXPECT_EQ(t->unixSeconds, c.sec) << c.in;
        EXPECT_EQ(t->nanos, c.nanos) << c.in;
        EXPECT_EQ(t->offsetSeconds, c.offset) << c.in;
    }
}

TEST(ParseDateTime, RejectsOtherForms) {
    // Rejected: a space or lower-case t in place of T, an offset without colon or minutes, missing
    // seconds, a short year or month, a dangling decimal point, trailing text or space, and
    // impossible values such as day 30 of February, the 29th in a non-leap year, month 13, hour 24
    // and minute 60.
    for (const char* in : {"", "2024-03-05", "2024-03-05 21:14:07", "2024-03-05t21:14:07", "2024-03-05T21:14:07+0100",
                           "2024-03-05T21:14", "24-03-05T21:14:07", "2024-3-05T21:14:07", "2024-03-05T21:14:07.",
                           "2024-03-05T21:14:07Zjunk", "2024-02-30T00:00:00", "2023-02-29T00:00:00",
                           "2024-13-01T00:00:00", "2024-03-05T24:00:00", "2024-03-05T21:60:00",
                           "2024-03-05T21:14:07 ", "2024-03-05T21:14:07+01"})
        EXPECT_FALSE(parseDateTime(in)) << in;
    // The same zoneless text that parseDateTime takes fails here.
    EXPECT_FALSE(parseRFC3339("2024-03-05T21:14:07"));
    EXPECT_TRUE(parseRFC3339("2024-03-05T21:14:07+02:00"));
}

TEST(FormatRFC3339, UsesTheLocalOffsetAndZForUTC) {
    // Nanoseconds are not printed, offset 0 prints as Z, and a non-zero offset shifts the wall
    // clock: +3600 shows 22:14:07 for the same instant as 21:14:07Z.
    EXPECT_EQ(formatRFC3339(Time{1709673247, 999, 0}), "2024-03-05T21:14:07Z");
    EXPECT_EQ(formatRFC3339(Time{1709673247, 0, 3600}), "2024-03-05T22:14:07+01:00");
    EXPECT_EQ(formatRFC3339(Time{1709673247, 0, -(9 * 3600 + 1800)}), "2024-03-05T11:44:07-09:30");

    // This POSIX zone is one hour east of UTC in winter and two in summer, so the two instants
    // below print with different offsets.
    test::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    EXPECT_EQ(formatRFC3339(localTime(1709673247)), "2024-03-05T22:14:07+01:00");
    EXPECT_EQ(formatRFC3339(localTime(1720000000)), "2024-07-03T11:46:40+02:00");
    // Parsing the printed text must give back the same Unix second, which holds only if the
    // printed offset matches the printed wall time.
    auto back = parseRFC3339(formatRFC3339(localTime(1720000000)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->unixSeconds, 1720000000);
    {
        // A zone with zero offset makes local time print with Z.
        test::ScopedEnv utc("TZ", "UTC0");
        tzset();
        EXPECT_EQ(formatRFC3339(localTime(0)), "1970-01-01T00:00:00Z");
    }
    tzset();
}

TEST(LogTimestamp, YearMonthDayThenTime) {
    std::string ts = logTimestamp();
    // The value depends on the clock, so only the length and the separator positions are checked.
    ASSERT_EQ(ts.size(), 19u);
    EXPECT_EQ(ts[4], '/');
    EXPECT_EQ(ts[7], '/');
    EXPECT_EQ(ts[10], ' ');
    EXPECT_EQ(ts[13], ':');
}

}  // namespace
}  // namespace fh
