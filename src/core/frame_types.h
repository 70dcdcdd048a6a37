// The five canonical frame types, the loose and strict readings of type words, and the filter
// that decides which types a run uploads.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fh {

// In the order every list and message uses.
inline constexpr std::array<std::string_view, 5> kFrameTypes{"light", "flat", "darkflat", "dark", "bias"};

// Loose reading of a header value or option word ("Light Frame" → light, "Flat Field" → flat).
std::string canonicalFrameType(std::string_view text);
// Strict reading of a whole file or folder name word ("Darks" → dark, "M31" → "").
std::string exactFrameType(std::string_view text);

// Which frame types a run uploads. Default-constructed, it allows every type.
class FrameTypeFilter {
public:
    FrameTypeFilter() = default;
    static FrameTypeFilter allTypes() { return {}; }
    static FrameTypeFilter only(std::initializer_list<std::string_view> types);

    [[nodiscard]] bool isAll() const { return all_; }
    // True for every type when all are allowed, for the empty (unknown) type, and for held types.
    [[nodiscard]] bool allows(std::string_view type) const;
    // "all frames", "light + flat", or "nothing".
    [[nodiscard]] std::string describe() const;
    // "all", "light,flat", or "" — reads back through parseFrameTypes.
    [[nodiscard]] std::string spec() const;

    // Adds a canonical type; the filter no longer allows everything.
    void hold(std::string_view type);

    friend bool operator==(const FrameTypeFilter&, const FrameTypeFilter&) = default;

private:
    bool all_ = true;
    std::array<bool, kFrameTypes.size()> held_{};
};

// "" → light only; "all" (any case) → every type; otherwise comma-separated loose words.
[[nodiscard]] Result<FrameTypeFilter> parseFrameTypes(std::string_view text);

// "12 flat, 40 dark": counts per type in canonical order, zero counts left out.
std::string describeSkippedFrames(const std::map<std::string, int64_t>& skipped);

}  // namespace fh
