/*
 * Splits text into a lower-cased scheme, a host with its port, and the remaining path, query and
 * fragment, failing on control characters, a leading colon or a non-numeric port. It also escapes
 * query values and recognises loopback hosts. parseUrl runs splitScheme first, then checkPort on
 * the authority it cuts out after "//"; isLoopbackHost takes the host string that parseUrl stores.
 */
#include "core/url.h"

#include <cstdio>

#include "core/text.h"

namespace fh {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits "scheme:rest"; no scheme when the text does not start with a valid one.
Result<std::pair<std::string, std::string_view>> splitScheme(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) return std::pair{std::string(), text};
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("missing protocol scheme");
            return std::pair{toLowerAscii(text.substr(0, i)), text.substr(i + 1)};
        }
        return std::pair{std::string(), text};
    }
    return std::pair{std::string(), text};
}

// For "[::1]:80" the text after ']' must be empty or start with ':'; otherwise the port is what
// follows the last colon. An empty port such as "host:" passes, since only its digits are checked.
Status checkPort(std::string_view host) {
    if (host.starts_with('[')) {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        host = host.substr(close + 1);
        if (host.empty()) return {};
        if (host[0] != ':') return fail("invalid port " + quote(host) + " after host");
    } else {
        size_t colon = host.rfind(':');
        if (colon == std::string_view::npos) return {};
        host = host.substr(colon);
    }
    for (char c : host.substr(1))
        if (!isDigit(c)) return fail("invalid port " + quote(host) + " after host");
    return {};
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("invalid control character in URL");
    auto split = splitScheme(text);
    if (!split) return fail(split.error());
    Url url;
    url.scheme = split->first;
    std::string_view rest = split->second;
    if (!url.scheme.empty() && !rest.starts_with('/')) {
        url.rest = std::string(rest);  // opaque, such as mailto:x
        return url;
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // User information up to the last '@' is dropped from the stored host, so "u@h:1" keeps
        // "h:1".
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        if (auto ok = checkPort(authority); !ok) return fail(ok.error());
        url.host = std::string(authority);
    } else if (url.scheme.empty()) {
        std::string_view first = rest.substr(0, rest.find('/'));
        if (first.find(':') != std::string_view::npos)
            return fail("first path segment in URL cannot contain colon");
    }
    url.rest = std::string(rest);
    return url;
}

std::string queryEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        }
    }
    return out;
}

bool isLoopbackHost(std::string_view host) {
    if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1) == "[::1]";
    host = host.substr(0, host.rfind(':'));
    if (toLowerAscii(host) == "localhost") return true;
    int parts = 0, first = -1;
    // Only four dotted parts of one to three digits, each at most 255, with 127 first, count.
    // "127.1" has two parts, and "127.0.0.1." fails on the empty part after the last dot.
    while (!host.empty()) {
        size_t dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (!isDigit(c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        if (first < 0) first = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
        if (host.empty()) return false;
    }
    return parts == 4 && first == 127;
}

}  // namespace fh
