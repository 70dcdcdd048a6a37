/*
 * Matches shell-style patterns against names and expands them against the file system one folder
 * level at a time. wellFormed checks the whole pattern first, so matchFrom can assume valid
 * syntax; matchClass serves both, and during the check it receives a dummy character. globInto
 * splits the pattern at its last "/", expands the folder part recursively when it has special
 * characters, then lists each folder in sorted order and keeps the names the file part matches.
 * Backslash escapes only where it does not separate folders.
 */
#include "core/pattern.h"

#include "core/files.h"
#include "core/paths.h"

#include <algorithm>

#include "core/text.h"

namespace fh {

namespace {

constexpr const char* kBadPattern = "syntax error in pattern";
// "\\" escapes the next character, except on Windows, where it separates folders.
constexpr bool kEscapes = !kBackslashSeparates;

// Reads one character of a class at p (with escapes); false when the pattern ends.
bool classChar(std::string_view p, size_t& i, char32_t& out) {
    if (i >= p.size()) return false;
    if (kEscapes && p[i] == '\\') {
        ++i;
        if (i >= p.size()) return false;
    }
    // decodeRune reads one UTF-8 character and advances i, so class ranges compare code points,
    // not bytes.
    out = decodeRune(p, i);
    return true;
}

// Matches the class starting after "[" at p[i]; advances i past "]". -1 on a malformed class.
int matchClass(std::string_view p, size_t& i, char32_t c) {
    // Both "^" and "!" negate the class.
    bool negate = i < p.size() && (p[i] == '^' || p[i] == '!');
    if (negate) ++i;
    bool matched = false;
    size_t count = 0;
    while (true) {
        if (i >= p.size()) return -1;
        // A "]" right after the opening (or after the negation) is a literal member, not the end:
        // "[]a]" holds ']' and 'a', and count also keeps a class from being empty.
        if (p[i] == ']' && count > 0) {
            ++i;
            break;
        }
        char32_t lo = 0, hi = 0;
        if (!classChar(p, i, lo)) return -1;
        hi = lo;
        if (i < p.size() && p[i] == '-') {
            ++i;
            if (!classChar(p, i, hi)) return -1;
        }
        // A lone character is a range of one; with [a-c], 'b' matches because 'a' <= 'b' <= 'c'.
        if (lo <= c && c <= hi) matched = true;
        ++count;
    }
    // Negation flips the result, so [^0-9] applied to '5' gives 0.
    return matched != negate ? 1 : 0;
}

// Checks the pattern's syntax from position i on.
bool wellFormed(std::string_view p, size_t i) {
    while (i < p.size()) {
        if (kEscapes && p[i] == '\\') {
            if (i + 1 >= p.size()) return false;
            i += 2;
        } else if (p[i] == '[') {
            ++i;
            // Passes character 0 only to check the syntax; the match result is ignored.
            if (matchClass(p, i, 0) < 0) return false;
        } else {
            ++i;
        }
    }
    return true;
}

// Backtracking match of pattern p[pi..] against name s[si..]; the pattern is known to be well formed.
bool matchFrom(std::string_view p, size_t pi, std::string_view s, size_t si) {
    while (pi < p.size()) {
        char pc = p[pi];
        if (pc == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            // Trailing stars match the rest of the name only if it holds no "/", which keeps a
            // star inside one path segment.
            if (pi == p.size()) return s.find('/', si) == std::string_view::npos;
            // Tries each split point one character at a time and never steps over a "/"; "*.fits"
            // on "a.fits" tries the rest at "a.fits", then at ".fits", which matches.
            for (size_t k = si;;) {
                if (matchFrom(p, pi, s, k)) return true;
                if (k >= s.size() || s[k] == '/') return false;
                decodeRune(s, k);
            }
        }
        // At a "/" or at the end of the name only a literal may continue: "?" and classes never
        // match "/", and nothing matches past the end.
        if (si >= s.size() || s[si] == '/') {
            if (pc == '?' || pc == '[' || si >= s.size()) return false;
        }
        if (pc == '?') {
            decodeRune(s, si);
            ++pi;
        } else if (pc == '[') {
            char32_t c = decodeRune(s, si);
            ++pi;
            if (matchClass(p, pi, c) != 1) return false;
        } else {
            // After an escape the next pattern byte is compared literally; well-formedness
            // guarantees that this byte exists, and multi-byte characters compare byte by byte
            // here.
            if (kEscapes && pc == '\\') ++pi;
            if (p[pi] != s[si]) return false;
            ++pi;
            ++si;
        }
    }
    // The whole name must be used up, so "ab" on "abc" fails here.
    return si == s.size();
}

bool hasMeta(std::string_view p) { return p.find_first_of(kEscapes ? "*?[\\" : "*?[") != std::string_view::npos; }

// A path that cannot be inspected counts as not a folder.
bool isDir(const std::string& path) { return isFolder(path).value_or(false); }

bool exists(const std::string& path) { return isFolderNoFollow(path).has_value(); }

std::vector<std::string> sortedNames(const std::string& dir) {
    std::vector<std::string> names;
    auto entries = listFolder(dir.empty() ? "." : dir);
    // An unreadable folder contributes no names rather than an error.
    if (!entries) return names;
    for (auto& e : *entries) names.push_back(std::move(e.name));
    // Byte-wise sorting gives the per-folder lexical order that expandPattern promises, so "B"
    // sorts before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

Status globInto(const std::string& pattern, std::vector<std::string>& out) {
    // A literal path is returned only if something exists there, without listing its folder.
    if (!hasMeta(pattern)) {
        if (exists(pattern)) out.push_back(pattern);
        return {};
    }
    size_t slash = pattern.rfind('/');
    std::string dirPattern = slash == std::string::npos ? "" : pattern.substr(0, slash == 0 ? 1 : slash);
    std::string filePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::vector<std::string> dirs;
    if (hasMeta(dirPattern)) {
        // Each folder level that has special characters is expanded in turn through this
        // recursion.
        if (auto ok = globInto(dirPattern, dirs); !ok) return ok;
    } else {
        dirs.push_back(dirPattern);
    }
    for (const auto& dir : dirs) {
        // Folder-pattern matches that are not folders are skipped; an empty dir stands for "." and
        // is not checked.
        if (!dir.empty() && !isDir(dir)) continue;
        for (const auto& name : sortedNames(dir)) {
            auto m = matchPattern(filePattern, name);
            if (!m) return fail(m.error());
            // Results keep the folder as given: an empty folder joins to the bare name, and "/" is
            // not doubled.
            if (*m) out.push_back(join(dir, name));
        }
    }
    return {};
}

}  // namespace

Result<bool> matchPattern(std::string_view pattern, std::string_view name) {
    if (!wellFormed(pattern, 0)) return fail(kBadPattern);
    return matchFrom(pattern, 0, name, 0);
}

Result<std::vector<std::string>> expandPattern(const std::string& given) {
    const std::string pattern = toForwardSlashes(given);
    // Checked once over the whole pattern, so a bad class fails even when no folder would be
    // listed.
    if (!wellFormed(pattern, 0)) return fail(kBadPattern);
    std::vector<std::string> out;
    if (auto ok = globInto(pattern, out); !ok) return fail(ok.error());
    return out;
}

}  // namespace fh
