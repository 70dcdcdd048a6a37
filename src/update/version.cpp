/*
 * Holds two version orderings and the hourly check timer. compareVersions, built on
 * versionComponent, is the lenient test for whether a newer version exists at all.
 * strictlyNewerRelease parses both strings with parseRelease into numeric fields plus pre-release
 * fields; offerNewerVersion requires it before installing. shouldCheckForUpdate and
 * recordServerCheck read and write LastServerCheck in the shared UpdateState.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace fh {

std::optional<long long> versionComponent(const std::vector<std::string_view>& parts, size_t index) {
    // Missing components count as 0, so "1.2" equals "1.2.0".
    if (index >= parts.size()) return 0;
    std::string_view part = trimSpace(parts[index]);
    // Digits only, after trimming: " 3" is 3, while "v1", "+3" and "0-rc1" are unreadable.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars fails on values beyond long long, such as twenty nines, which makes the component
    // unreadable.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

int compareVersions(std::string_view a, std::string_view b) {
    auto pa = splitOn(trimSpace(a), '.');
    auto pb = splitOn(trimSpace(b), '.');
    size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = versionComponent(pa, i);
        auto cb = versionComponent(pb, i);
        // An unreadable component on either side ends the comparison as equal, even when later
        // components differ.
        if (!ca || !cb) return 0;
        if (*ca != *cb) return *ca < *cb ? -1 : 1;
    }
    return 0;
}

namespace {

struct ReleaseNumber {
    std::vector<unsigned long long> numbers;
    std::vector<std::string_view> prerelease;  // empty: a release
};

bool allDigits(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<unsigned long long> number(std::string_view t) {
    unsigned long long value = 0;
    if (!allDigits(t)) return std::nullopt;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::optional<ReleaseNumber> parseRelease(std::string_view text) {
    // "1.2.0+b7" becomes "1.2.0" before parsing.
    text = text.substr(0, text.find('+'));  // build metadata does not order
    ReleaseNumber r;
    const size_t dash = text.find('-');
    // Every dot-separated field before the first dash must be all digits; a field such as "2a"
    // makes the whole version malformed.
    for (auto part : splitOn(text.substr(0, dash), '.')) {
        auto n = number(part);
        if (!n) return std::nullopt;
        r.numbers.push_back(*n);
    }
    if (dash != std::string_view::npos) {
        // Text after the first dash is the pre-release; later dashes stay inside fields, so
        // "1.0-rc-1" has the single field "rc-1".
        r.prerelease = splitOn(text.substr(dash + 1), '.');
        for (auto field : r.prerelease)
            if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
                }))
                return std::nullopt;
    }
    return r;
}

int comparePrerelease(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    // No pre-release outranks any pre-release: "1.2.0" comes after "1.2.0-rc.1".
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        auto na = number(a[i]), nb = number(b[i]);
        if (na && nb && *na != *nb) return *na < *nb ? -1 : 1;
        // A numeric field sorts before a word: "rc.1" comes before "rc.beta".
        if (na.has_value() != nb.has_value()) return na ? -1 : 1;  // numbers before words
        // Words compare byte by byte, so upper case sorts first: "RC" comes before "rc".
        if (!na && a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    // When one list is a prefix of the other, the shorter comes first: "rc" before "rc.1".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool strictlyNewerRelease(std::string_view running, std::string_view offered) {
    auto a = parseRelease(trimSpace(running)), b = parseRelease(trimSpace(offered));
    // Malformed on either side means not newer.
    if (!a || !b) return false;
    const size_t n = std::max(a->numbers.size(), b->numbers.size());
    for (size_t i = 0; i < n; ++i) {
        // Missing numeric fields count as 0, so "1.2" and "1.2.0" tie and the pre-release decides.
        unsigned long long x = i < a->numbers.size() ? a->numbers[i] : 0, y = i < b->numbers.size() ? b->numbers[i] : 0;
        if (x != y) return x < y;
    }
    // With equal numbers, running "1.2.0-rc.1" and offered "1.2.0" give
    // comparePrerelease(["rc","1"], []) = -1, so the offered release is newer.
    return comparePrerelease(a->prerelease, b->prerelease) < 0;
}

bool shouldCheckForUpdate(const UpdateState* state, const Time& at) {
    // No state, or no recorded check, means a check is due.
    if (!state || state->LastServerCheck.empty()) return true;
    auto last = parseRFC3339(state->LastServerCheck);
    if (!last) return true;
    // At least one whole hour, to the nanosecond: seconds apart plus a nanosecond difference
    // that lies strictly between -1 s and 1 s.
    int64_t seconds = at.unixSeconds - last->unixSeconds;
    int32_t nanos = at.nanos - last->nanos;
    // 3600 s apart with nanos -1 is one nanosecond short of an hour, so false; 3601 s with nanos
    // -500000000 is over, so true; a recorded time in the future makes seconds negative and gives
    // false.
    return seconds > 3600 || (seconds == 3600 && nanos >= 0);
}

void recordServerCheck(UpdateState& state) {
    state.LastServerCheck = nowRFC3339();
    (void)saveUpdateState(&state);
}

}  // namespace fh
