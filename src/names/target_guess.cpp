/*
 * Guesses a frame's target from its path. pathComponents yields the extension-less file name, then
 * up to 10 parent folders, nearest first. guessTargetFromPath scores each component with
 * scoreTargetComponent: 100 for a catalogue designation, 60 for a plausible descriptive phrase,
 * and 0 for anything that looks like processing, calibration, location, gear, filter,
 * constellation or generic folder names. The first component with the highest score wins, and it
 * passes through normalisePanelName. The word lists are compared with lowercased keys, some as
 * whole keys and others as substrings.
 */
#include "names/target_guess.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "names/catalogue.h"
#include "names/date_tokens.h"

namespace fh {

namespace {

// ---- Word lists -------------------------------------------------------------------------

// Folders where the walk up from a frame stops (exact, case-sensitive).
constexpr auto kStopFolders = std::to_array<std::string_view>({
    "k", "mnt", "opt", "run", "tmp", "usr", "var", "home", "root", "Astro", "Users", "media", "Desktop",
    "My Book", "Volumes", "Documents", "Downloads"});

// Tested only against the lowercased file name, the first component, to skip processing output
// files.
constexpr auto kProcessingFilePrefixes = std::to_array<std::string_view>({"light_", "flat_", "dark_", "bias_",
                                                                  "master", "bpm", "darkflat"});

// Whole words of a key that mark processing or structure folders.
constexpr auto kProcessingWords = std::to_array<std::string_view>({
    "st", "cbg", "csc", "dbe", "lpc", "mod", "new", "alog", "bias", "dark", "fits", "flat", "pane", "star",
    "darks", "flats", "light", "noise", "panel", "stars", "biases", "export", "folder", "lights", "master",
    "mosaic", "retina", "aligned", "process", "session", "stacked", "darkflat", "pixinsight", "processing",
    "registered", "calibration", "integration"});

// Compared after isCalibrationType has cut the key at its first digit.
constexpr auto kCalibrationTypes = std::to_array<std::string_view>({"bias", "dark", "flat", "darks", "flats",
                                                             "light", "biases", "lights", "darkflat", "darkflats"});

// Whole-key matches; kLocationParts below also match anywhere inside the key.
constexpr auto kLocationNames = std::to_array<std::string_view>({
    "dom", "hel", "city", "home", "wies", "biele", "sopot", "wieś", "balkon", "garden", "gdansk", "krakow",
    "miasto", "piaski", "poznan", "sierpc", "warsaw", "ameryka", "biebrza", "kraków", "podkowa", "backyard",
    "warszawa", "balkonowa", "bielefeld", "lubiatowo", "california", "observatory"});
constexpr auto kLocationParts = std::to_array<std::string_view>({"warszawa", "biebrza", "california", "sierpc"});

// Matched as substrings anywhere in the key; kGearPrefixes must start it.
constexpr auto kGearParts = std::to_array<std::string_view>({
    "asi0", "asi1", "asi2", "asi3", "asi5", "asi6", "asi7", "asi8", "asi9", "zwo", "qhy", "atik", "sx", "fli",
    "sbig", "canon", "nikon", "sony", "ioptron", "cem", "eqmod", "eq6", "heq5", "az", "esprit", "explore",
    "gt81", "gt-81", "samyang", "takahashi", "fsq", "redcat", "william", "sharpstar", "askar", "svbony", "asi",
    "qh", "mount", "focuser", "guider", "guide", "rotator"});
constexpr auto kGearPrefixes = std::to_array<std::string_view>({"asi", "qhy", "zwo", "atik", "sx",
                                                         "fli", "sbig", "canon", "nikon", "sony"});

// Whole-key matches; kFilterWords below match any single whitespace-separated word.
constexpr auto kFilterNames = std::to_array<std::string_view>({
    "b", "g", "h", "l", "r", "ha", "ir", "o3", "s2", "uv", "clc", "lum", "oii", "red", "sii", "uhc",
    "uul", "blue", "lext", "lpro", "oiii", "green", "l-enh", "l-ext", "l-pro", "ir-cut", "nebula",
    "l-enhance", "luminance", "narrowband"});
constexpr auto kFilterWords = std::to_array<std::string_view>({"ha", "uv", "lum", "sii", "lext", "lpro", "oiii", "l-ext", "l-pro"});

constexpr auto kConstellations = std::to_array<std::string_view>({
    "leo", "lyra", "aries", "cetus", "draco", "orion", "virgo", "cancer", "carina", "cephes", "gemini",
    "taurus", "aquila", "auriga", "cygnus", "pisces", "cepheus", "lacerta", "pegasus", "perseus", "eridanus",
    "hercules", "scorpius", "andromeda", "centaurus", "monoceros", "vulpecula", "cassiopeia", "ursa major",
    "ursa minor", "canis major", "canis minor", "sagittarius", "camelopardalis"});

constexpr auto kGenericFolderWords = std::to_array<std::string_view>({
    "cal", "new", "bias", "dane", "data", "flat", "inne", "live", "misc", "skra", "test", "astro", "darks",
    "files", "other", "pliki", "proby", "rozne", "sesja", "trial", "backup", "comets", "folder", "images",
    "komety", "master", "photos", "próby", "public", "archive", "backups", "catalog", "katalog", "session",
    "archiwum", "pictures", "roznosci", "warsztat", "astrophoto", "astrozjazd", "calibration", "eksperyment",
    "export_2025", "photography", "podsumowanie", "ekspertymenty", "brenvolden", "astrofotografia",
    "calibration-frames"});

// Substrings anywhere in the lowercased, trimmed text mark a derived image.
constexpr auto kDerivedParts = std::to_array<std::string_view>({"combine", "integrate", "attempt", "master", "stack",
                                                         "lpc", "cbg", "csc", "wcs", "session", "drizzle",
                                                         "registar", "registered", "aligned", "bpm"});

// Substrings, consulted only for components that began with a date.
constexpr auto kKnownDeepSky = std::to_array<std::string_view>({
    "horse head", "horsehead", "heart and soul", "heart nebula", "soul nebula", "cocoon nebula", "bubble nebula",
    "elephant", "rosette", "pelican", "flaming star", "waning crescent", "crescent nebula", "lagoon", "trifid",
    "eagle", "omega", "veil", "north america", "sadr", "gamma cassiopeia", "iris", "ic 405"});

// ---- Helpers ----------------------------------------------------------------------------

template <size_t N>
bool exactly(std::string_view s, const std::array<std::string_view, N>& list) {
    // Exact and case-sensitive.
    return std::find(list.begin(), list.end(), s) != list.end();
}

template <size_t N>
bool containsAny(std::string_view s, const std::array<std::string_view, N>& list) {
    for (auto w : list)
        if (s.find(w) != std::string_view::npos) return true;
    return false;
}

template <size_t N>
bool startsWithAny(std::string_view s, const std::array<std::string_view, N>& list) {
    for (auto w : list)
        if (s.starts_with(w)) return true;
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits at any of the separator characters, dropping empty words.
std::vector<std::string_view> words(std::string_view s, std::string_view separators) {
    // The loop runs while pos <= size so the last word is taken, and empty words between adjacent
    // separators are dropped; empty input gives an empty vector.
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find_first_of(separators, pos);
        if (end == std::string_view::npos) end = s.size();
        if (end > pos) out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

constexpr std::string_view kWhite = " \t\n\v\f\r";

// ^\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_slot
bool startsWithSlotStamp(std::string_view s) {
    // Each 'd' position must be a digit, and every other position must equal the shape's
    // character.
    static constexpr std::string_view shape = "dddd-dd-dd_dd-dd-dd_slot";
    if (s.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' && i < 19 ? !isDigit(s[i]) : s[i] != shape[i]) return false;
    }
    return true;
}

// [_\-.]\d{3,}$
bool endsWithCounter(std::string_view s) {
    // True for at least three trailing digits preceded by "_", "-" or ".", e.g. "m31_001". Text
    // that is all digits gives false.
    size_t digits = 0;
    while (digits < s.size() && isDigit(s[s.size() - 1 - digits])) ++digits;
    if (digits < 3 || digits == s.size()) return false;
    char before = s[s.size() - 1 - digits];
    return before == '_' || before == '-' || before == '.';
}

}  // namespace

// ".." pops the previous name. At the root it is dropped, and in a relative path with nothing left
// to pop it is kept. Example: "a/../../b" gives "../b", "/a/../.." gives "/", "" gives ".".
std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    for (auto part : words(path, "/")) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

std::vector<std::string> pathComponents(std::string_view path) {
    // Keeps the cleaned string alive, because the views below point into it.
    const std::string clean = cleanPath(path);
    const std::string_view all = clean;
    std::vector<std::string> out;
    size_t slash = all.rfind('/');
    std::string_view base = slash == std::string_view::npos ? all : all.substr(slash + 1);
    // Only the last extension is cut: "M31.fits" gives "M31", "M31.v2.fits" gives "M31.v2".
    if (size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    out.emplace_back(base);
    // Parent folders, nearest first: the text before `slash`, one name at a time.
    std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : all.substr(0, slash);
    for (int n = 0; n < 10 && !dir.empty(); ++n) {
        size_t cut = dir.rfind('/');
        std::string_view name = cut == std::string_view::npos ? dir : dir.substr(cut + 1);
        // Stops at the first empty, "." or stop folder name; the stop list is case-sensitive.
        if (name.empty() || name == "." || exactly(name, kStopFolders)) break;
        out.emplace_back(name);
        if (cut == std::string_view::npos) break;
        dir = dir.substr(0, cut);
    }
    return out;
}

bool isProcessingFolderName(std::string_view key) {
    // True when any word, split at blanks, hyphens, full stops, underscores or slashes, is a
    // processing word.
    for (auto w : words(key, " -._/"))
        if (exactly(w, kProcessingWords)) return true;
    return false;
}

bool isProcessingFileName(std::string_view text) {
    std::string lower = toLowerUnicode(text);
    return startsWithAny(lower, kProcessingFilePrefixes) || isProcessingFolderName(lower);
}

bool isCalibrationType(std::string_view key) {
    // Cuts at the first digit after index 0, so "dark300" compares as "dark"; a leading digit is
    // never cut.
    for (size_t i = 1; i < key.size(); ++i)
        if (isDigit(key[i])) {
            key = key.substr(0, i);
            break;
        }
    return exactly(key, kCalibrationTypes);
}

bool isLocationName(std::string_view key) { return exactly(key, kLocationNames) || containsAny(key, kLocationParts); }

bool isGearName(std::string_view key) { return containsAny(key, kGearParts) || startsWithAny(key, kGearPrefixes); }

bool isFilterName(std::string_view key) {
    if (exactly(key, kFilterNames)) return true;
    for (auto w : words(key, kWhite))
        if (exactly(w, kFilterWords)) return true;
    return false;
}

bool isDerivedImageName(std::string_view text) {
    std::string lower = toLowerUnicode(trimSpace(text));
    return containsAny(lower, kDerivedParts) || startsWithSlotStamp(lower) || endsWithCounter(lower);
}

bool isDeepSkyPhrase(std::string_view text) {
    std::string_view t = trimSpace(text);
    if (t.empty() || isDerivedImageName(t)) return false;
    // Any text of two or more words counts as a phrase. A single word needs more than three
    // characters and an ASCII letter, so "M31" fails here.
    if (words(t, kWhite).size() > 1) return true;
    if (t.size() <= 3) return false;
    for (char c : t)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

bool isKnownDeepSkyName(std::string_view text) { return containsAny(toLowerUnicode(trimSpace(text)), kKnownDeepSky); }

std::pair<int, std::string> scoreTargetComponent(std::string_view component) {
    // The leading date is removed first; dated records whether one was removed.
    auto [name, dated] = stripLeadingDate(component);
    std::string key = toLowerUnicode(name);
    // Designations are tested before every rejection list, so they score 100 even inside otherwise
    // rejected names.
    if (auto [designation, found] = asCatalogueDesignation(name); found) return {100, designation};
    if (isDateFolderName(name) || isProcessingFolderName(key) || isCalibrationType(key) || isLocationName(key) ||
        isGearName(key) || isFilterName(key))
        return {0, ""};
    if (exactly(key, kConstellations) || exactly(key, kGenericFolderWords)) return {0, ""};
    // A dated component needs a known deep-sky name: "2024-03-05 Veil" scores 60, "2024-03-05
    // Trip" scores 0.
    if (!isDerivedImageName(name) && isDeepSkyPhrase(name) && (!dated || isKnownDeepSkyName(name))) return {60, name};
    return {0, ""};
}

// Rewrites only the text before the last underscore: "m31_2" gives "M31" + "_2". Names with no
// underscore, or with one at index 0, are returned as they are.
std::string normalisePanelName(std::string_view name) {
    size_t us = name.rfind('_');
    if (us == std::string_view::npos || us == 0) return std::string(name);
    auto [designation, found] = asCatalogueDesignation(name.substr(0, us));
    if (!found) return std::string(name);
    return designation + std::string(name.substr(us));
}

std::string guessTargetFromPath(std::string_view path) {
    int bestScore = 0;
    std::string best;
    auto components = pathComponents(path);
    for (size_t i = 0; i < components.size(); ++i) {
        std::string_view c = trimSpace(components[i]);
        // The file name is skipped when it looks like a processing file (light_, master, …).
        if (c.empty() || (i == 0 && isProcessingFileName(c))) continue;
        auto [score, candidate] = scoreTargetComponent(c);
        // Strict comparison: on a tie the nearer component, seen first, keeps the win.
        if (score > bestScore) {
            bestScore = score;
            best = std::move(candidate);
        }
    }
    return bestScore > 0 ? normalisePanelName(best) : "Unknown";
}

}  // namespace fh
