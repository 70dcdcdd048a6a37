/*
 * Turns free-form frame-type words into one of the five canonical types in kFrameTypes, and keeps
 * one flag per type to decide which types pass. canonicalFrameType reads a word loosely by
 * substring, while exactFrameType only accepts whole listed words. parseFrameTypes sends each
 * comma-separated item through the loose reader into FrameTypeFilter::hold, which also clears the
 * allow-everything flag. describe, spec and describeSkippedFrames all walk kFrameTypes, so their
 * output follows canonical order whatever order the input came in.
 */
#include "core/frame_types.h"

#include "core/text.h"

namespace fh {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Position of a canonical type in kFrameTypes, or kFrameTypes.size() (5) for any other word;
// callers treat that value as out of range.
size_t indexOf(std::string_view type) {
    for (size_t i = 0; i < kFrameTypes.size(); ++i)
        if (kFrameTypes[i] == type) return i;
    return kFrameTypes.size();
}

// Joins the held types in kFrameTypes order, so holding dark and then light still gives
// "light,dark".
std::string joinHeld(const std::array<bool, kFrameTypes.size()>& held, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < kFrameTypes.size(); ++i) {
        if (!held[i]) continue;
        if (!out.empty()) out += sep;
        out += kFrameTypes[i];
    }
    return out;
}

}  // namespace

std::string canonicalFrameType(std::string_view text) {
    const std::string n = normalizeName(text);
    if (n.empty()) return "";
    // Darkflat is tested first because "flatdark" also contains both "flat" and "dark" and would
    // otherwise fall to the flat test below.
    if (contains(n, "darkflat") || contains(n, "flatdark")) return "darkflat";
    // Light comes before flat, so a word containing both reads as light; "science" and "object"
    // only count as whole words, not as substrings.
    if (contains(n, "light") || n == "science" || n == "object") return "light";
    if (contains(n, "flat")) return "flat";
    if (contains(n, "dark")) return "dark";
    if (contains(n, "bias") || contains(n, "zero") || contains(n, "offset")) return "bias";
    // Nothing matched: the empty result means unknown, and parseFrameTypes rejects it.
    return "";
}

std::string exactFrameType(std::string_view text) {
    // There is no substring search here: a normalized word must equal a key, so a name that merely
    // contains "flat" gives "".
    static const std::map<std::string, std::string, std::less<>> words{
        {"light", "light"},       {"lights", "light"},       {"flat", "flat"},
        {"flats", "flat"},        {"darkflat", "darkflat"},  {"flatdark", "darkflat"},
        {"darkflats", "darkflat"}, {"flatdarks", "darkflat"}, {"dark", "dark"},
        {"darks", "dark"},        {"bias", "bias"},          {"biases", "bias"},
        {"zero", "bias"},         {"offset", "bias"},
    };
    auto it = words.find(normalizeName(text));
    return it == words.end() ? "" : it->second;
}

FrameTypeFilter FrameTypeFilter::only(std::initializer_list<std::string_view> types) {
    FrameTypeFilter f;
    // Cleared before any hold, so an empty list gives a filter that allows only the empty type and
    // describes itself as "nothing".
    f.all_ = false;
    for (auto t : types) f.hold(t);
    return f;
}

void FrameTypeFilter::hold(std::string_view type) {
    all_ = false;
    // An unknown word is ignored, but all_ is still cleared, so holding only unknown words leaves
    // a filter that passes nothing except the empty type.
    if (size_t i = indexOf(type); i < held_.size()) held_[i] = true;
}

bool FrameTypeFilter::allows(std::string_view type) const {
    // The empty type is a frame whose type is unknown; it always passes, so filtering never drops
    // such a frame.
    if (all_ || type.empty()) return true;
    size_t i = indexOf(type);
    return i < held_.size() && held_[i];
}

std::string FrameTypeFilter::describe() const {
    if (all_) return "all frames";
    std::string out = joinHeld(held_, " + ");
    return out.empty() ? "nothing" : out;
}

std::string FrameTypeFilter::spec() const { return all_ ? "all" : joinHeld(held_, ","); }

Result<FrameTypeFilter> parseFrameTypes(std::string_view text) {
    text = trimSpace(text);
    // An empty option means light frames only, not every type.
    if (text.empty()) return FrameTypeFilter::only({"light"});
    if (equalFoldAscii(text, "all")) return FrameTypeFilter::allTypes();
    // Starts with nothing held; each item sets one flag, and a repeated item just sets the same
    // flag again.
    FrameTypeFilter filter = FrameTypeFilter::only({});
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // Takes the text up to the next comma or to the end, then trims it; "light, flat" gives
        // the items "light" and "flat".
        std::string_view item = trimSpace(text.substr(start, comma == std::string_view::npos ? text.size() - start
                                                                                             : comma - start));
        std::string type = canonicalFrameType(item);
        if (type.empty())
            return fail("unknown frame type " + quote(item) + " (want light, flat, darkflat, dark, bias, or all)");
        filter.hold(type);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return filter;
}

std::string describeSkippedFrames(const std::map<std::string, int64_t>& skipped) {
    std::string out;
    // Walks kFrameTypes rather than the map so the output keeps canonical order; map keys that are
    // not among the five types are never printed.
    for (auto type : kFrameTypes) {
        auto it = skipped.find(std::string(type));
        // Zero and negative counts are left out; {dark: 40, flat: 12, light: 0} gives "12 flat, 40
        // dark".
        if (it == skipped.end() || it->second <= 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(it->second) + " " + std::string(type);
    }
    return out;
}

}  // namespace fh
