// Points in time with their UTC offset, the date-time syntax frames use in DATE-OBS, and the
// text forms written to files and logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fh {

struct Time {
    int64_t unixSeconds = 0;  // seconds since 1970-01-01T00:00:00Z
    int32_t nanos = 0;        // 0 … 999,999,999
    int32_t offsetSeconds = 0;  // the UTC offset the time was written or taken in

    friend bool operator==(const Time& a, const Time& b) {
        return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos;
    }
    friend auto operator<=>(const Time& a, const Time& b) {
        if (auto c = a.unixSeconds <=> b.unixSeconds; c != 0) return c;
        return a.nanos <=> b.nanos;
    }
};

// The current time in the local zone.
Time now();
// A Unix time in the local zone (its offset taken from the local rules at that instant).
Time localTime(int64_t unixSeconds, int32_t nanos = 0);

// RFC 3339 with whole seconds in the time's own offset: 2024-03-05T22:14:07+01:00, or …Z at
// offset zero.
std::string formatRFC3339(const Time& t);
// The current local time in that form: what settings files stamp their records with.
std::string nowRFC3339();

// Parses the frame date-time syntax: YYYY-MM-DDThh:mm:ss, optionally a fraction (. or , then
// digits, the first nine counting), optionally Z or ±hh:mm. No zone means UTC.
std::optional<Time> parseDateTime(std::string_view text);

// Parses RFC 3339 (the syntax above with a required zone); used for stored times.
std::optional<Time> parseRFC3339(std::string_view text);

// "2024-03-05 21:14" in the time's own offset.
std::string formatDateMinute(const Time& t);
// "2024-03-05T20:14:07.123456Z": UTC, six fraction digits (truncated).
std::string formatUTCMicros(const Time& t);
// "2024-03-05T20:14:07Z": UTC, whole seconds.
std::string formatUTCSeconds(const Time& t);

// "2006/01/02 15:04:05" in local time: the prefix of fatal log lines.
std::string logTimestamp();

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

}  // namespace fh
