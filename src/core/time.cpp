/*
 * Converts between Unix seconds and calendar text. A Time carries UTC seconds, nanoseconds and the
 * offset from UTC in force at that moment. Formatters shift the seconds by that offset and read
 * UTC fields, so only localTime, now and logTimestamp consult the local zone. One hand-written
 * grammar serves parseDateTime and parseRFC3339, which differ only in whether a zone suffix is
 * required, and daysFromCivil turns its fields into a day count.
 */
#include "core/time.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace fh {

namespace {

// The calendar fields of a moment in UTC or in local time, and local time's offset from UTC.
std::tm utcFields(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return tm;
}

std::tm localFields(std::time_t t, int32_t* offsetSeconds = nullptr) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
    // _mkgmtime reads the local fields as if they were UTC, so the difference from t is the local
    // offset: UTC+2 gives 7200.
    if (offsetSeconds) *offsetSeconds = static_cast<int32_t>(_mkgmtime(&tm) - t);
#else
    localtime_r(&t, &tm);
    if (offsetSeconds) *offsetSeconds = static_cast<int32_t>(tm.tm_gmtoff);
#endif
    return tm;
}

}  // namespace

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so the leap day falls at the end; January and February belong
    // to the previous year.
    y -= m <= 2 ? 1 : 0;
    // Eras are 400-year cycles of 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: m=3, d=1 gives (0+2)/5 = 0, and m=1 maps to 10, giving
    // (1530+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The subtraction makes 1970-01-01 day 0: y becomes 1969, era 4, yoe 369, doy 306, so 584388 +
    // 135080 − 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Time localTime(int64_t unixSeconds, int32_t nanos) {
    int32_t offset = 0;
    localFields(static_cast<std::time_t>(unixSeconds), &offset);
    return Time{unixSeconds, nanos, offset};
}

Time now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    int64_t sec = ns / 1'000'000'000;
    auto rem = static_cast<int32_t>(ns % 1'000'000'000);
    // Before 1970 the remainder is negative. Borrowing one second keeps nanos within 0 to
    // 999999999.
    if (rem < 0) {
        rem += 1'000'000'000;
        --sec;
    }
    return localTime(sec, rem);
}

std::string formatRFC3339(const Time& t) {
    // Adding the offset and reading UTC fields gives the wall-clock time at that offset.
    const std::tm tm = utcFields(static_cast<std::time_t>(t.unixSeconds + t.offsetSeconds));
    std::array<char, 64> buf{};
    std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf.data();
    if (t.offsetSeconds == 0) return out + "Z";
    int off = t.offsetSeconds;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // An offset of -19800 gives sign '-', 5 hours and 30 minutes, so "-05:30".
    std::snprintf(buf.data(), buf.size(), "%c%02d:%02d", sign, off / 3600, (off / 60) % 60);
    return out + buf.data();
}

std::string nowRFC3339() { return formatRFC3339(now()); }

namespace {

std::string strftimeAt(int64_t seconds, const char* format) {
    const std::tm tm = utcFields(static_cast<std::time_t>(seconds));
    std::array<char, 64> buf{};
    std::strftime(buf.data(), buf.size(), format, &tm);
    return buf.data();
}

}  // namespace

std::string formatDateMinute(const Time& t) { return strftimeAt(t.unixSeconds + t.offsetSeconds, "%Y-%m-%d %H:%M"); }

std::string formatUTCMicros(const Time& t) {
    std::array<char, 16> frac{};
    // Nanoseconds are truncated to microseconds, not rounded.
    std::snprintf(frac.data(), frac.size(), ".%06dZ", t.nanos / 1000);
    return strftimeAt(t.unixSeconds, "%Y-%m-%dT%H:%M:%S") + frac.data();
}

std::string formatUTCSeconds(const Time& t) { return strftimeAt(t.unixSeconds, "%Y-%m-%dT%H:%M:%SZ"); }

std::string logTimestamp() {
    const std::tm tm = localFields(std::time(nullptr));
    std::array<char, 32> buf{};
    std::strftime(buf.data(), buf.size(), "%Y/%m/%d %H:%M:%S", &tm);
    return buf.data();
}

namespace {

// A cursor over the text with the small readers the date-time grammar needs.
struct Cursor {
    std::string_view s;
    size_t i = 0;

    bool done() const { return i == s.size(); }
    bool digit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
    bool take(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Exactly n digits.
    bool fixed(int n, int& out) {
        out = 0;
        for (int k = 0; k < n; ++k) {
            if (!digit()) return false;
            out = out * 10 + (s[i++] - '0');
        }
        return true;
    }
    // One or two digits (hours may be written without a leading zero).
    bool oneOrTwo(int& out) {
        if (!digit()) return false;
        out = s[i++] - '0';
        if (digit()) out = out * 10 + (s[i++] - '0');
        return true;
    }
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[static_cast<size_t>(m - 1)];
}

std::optional<Time> parse(std::string_view text, bool zoneRequired) {
    Cursor c{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!c.fixed(4, year) || !c.take('-') || !c.fixed(2, month) || !c.take('-') || !c.fixed(2, day) ||
        !c.take('T') || !c.oneOrTwo(hour) || !c.take(':') || !c.fixed(2, minute) || !c.take(':') ||
        !c.fixed(2, second))
        return std::nullopt;
    // Fields are checked only after reading, so 2023-02-29 fails on daysIn while 2024-02-29
    // passes, and second 60 is rejected.
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;

    int32_t nanos = 0;
    // A fraction needs a dot or comma followed by a digit. Otherwise the dot stays unread and the
    // final done check rejects it.
    if (c.i + 1 < text.size() && (text[c.i] == '.' || text[c.i] == ',') && text[c.i + 1] >= '0' &&
        text[c.i + 1] <= '9') {
        ++c.i;
        // Each digit is worth a tenth of the one before, starting at 10^8 ns, so ".25" gives
        // 250000000. After nine digits scale is 0, so further digits are read but add nothing.
        int32_t scale = 100'000'000;
        while (c.digit()) {
            nanos += static_cast<int32_t>(text[c.i++] - '0') * scale;
            scale /= 10;
        }
    }

    int32_t offset = 0;
    if (c.take('Z')) {
        offset = 0;
    } else if (!c.done() && (text[c.i] == '+' || text[c.i] == '-')) {
        int sign = text[c.i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!c.fixed(2, oh) || !c.take(':') || !c.fixed(2, om) || oh > 24 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else if (zoneRequired) {
        return std::nullopt;
    }
    if (!c.done()) return std::nullopt;

    int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // local is the wall-clock time read as UTC, and subtracting the offset gives true UTC:
    // 12:00+02:00 becomes 10:00 UTC.
    int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
    return Time{local - offset, nanos, offset};
}

}  // namespace

std::optional<Time> parseDateTime(std::string_view text) { return parse(text, false); }
std::optional<Time> parseRFC3339(std::string_view text) { return parse(text, true); }

}  // namespace fh
