// libFuzzer target: the card reader and the frame facts must never crash, and the hand-written
// card matcher must agree with the regular-expression form of the card grammar on every card.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <re2/re2.h>

#include "fits/card.h"
#include "fits/frame_facts.h"
#include "fits/header.h"

namespace {

// Compiled once on first use. Latin-1 encoding makes every byte a single character, so arbitrary
// input bytes can be matched. Group 1 is a 1 to 8 character keyword, group 2 is a quoted string
// (with '' as an escaped quote and an optional tail) or any text without "/", and group 3 is an
// optional comment after "/".
const RE2& cardRegex() {
    static const RE2 re = [] {
        RE2::Options o;
        o.set_encoding(RE2::Options::EncodingLatin1);
        o.set_log_errors(false);
        return RE2(R"(^([A-Z0-9_-]{1,8})\s*=\s*('(?:[^']|'')*'(?:[^'/][^/]*?)?|[^/]*?)(?:\s*/\s*(.*))?$)", o);
    }();
    return re;
}

// Strips the six ASCII whitespace characters from both ends; an all-blank input becomes empty.
std::string_view trimmed(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Trailing spaces are dropped first, so padded cards are compared without their padding.
void checkCard(std::string_view card) {
    while (!card.empty() && card.back() == ' ') card.remove_suffix(1);
    re2::StringPiece k, v, c;
    bool reMatch = RE2::FullMatch(re2::StringPiece(card.data(), card.size()), cardRegex(), &k, &v, &c);
    auto mine = fh::matchCard(card);
    // std::abort is what libFuzzer reports as a crash, so any disagreement between the two
    // matchers is caught.
    if (reMatch != mine.has_value()) std::abort();
    if (!reMatch) return;
    if (trimmed({k.data(), k.size()}) != mine->keyword) std::abort();
    if (trimmed({v.data(), v.size()}) != mine->value) std::abort();
    // A null c.data() is taken to mean the comment group did not take part in the match, and this
    // must agree with hasComment.
    if ((c.data() != nullptr) != mine->hasComment) std::abort();
    if (c.data() && trimmed({c.data(), c.size()}) != mine->comment) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The input is cut into 80-byte cards; the last one may be shorter: 170 bytes give 80, 80 and
    // 10.
    for (size_t off = 0; off < bytes.size(); off += 80) checkCard(bytes.substr(off, 80));

    fh::ByteReader reader(bytes, 4000);
    fh::FitsHeader header;
    if (fh::parseFitsHeader(reader, header)) {
        // The extracted facts are discarded; only a crash or abort matters here.
        auto info = fh::extractMetadataFromCustomHeader(header, "/fuzz/M31/Light/frame_001.fits");
        (void)info;
        // Reads every keyword back as a string to exercise the lookup for each stored key.
        for (const auto& k : header.keywords()) (void)header.GetString(k, "");
    }
    return 0;
}
