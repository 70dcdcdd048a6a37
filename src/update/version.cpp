#include "update/version.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace fh {

std::optional<long long> versionComponent(const std::vector<std::string_view>& parts, size_t index) {
    if (index >= parts.size()) return 0;
    std::string_view part = trimSpace(parts[index]);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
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
        if (!ca || !cb) return 0;
        if (*ca != *cb) return *ca < *cb ? -1 : 1;
    }
    return 0;
}

bool shouldCheckForUpdate(const UpdateState* state, const Time& at) {
    if (!state || state->LastServerCheck.empty()) return true;
    auto last = parseRFC3339(state->LastServerCheck);
    if (!last) return true;
    // At least one whole hour, to the nanosecond: seconds apart plus a nanosecond difference
    // that lies strictly between -1 s and 1 s.
    int64_t seconds = at.unixSeconds - last->unixSeconds;
    int32_t nanos = at.nanos - last->nanos;
    return seconds > 3600 || (seconds == 3600 && nanos >= 0);
}

void recordServerCheck(UpdateState& state) {
    state.LastServerCheck = nowRFC3339();
    (void)saveUpdateState(&state);
}

}  // namespace fh
