/*
 * Splits a FITS header stream into 80-byte cards and keeps them for keyword lookups. ByteReader
 * hands out bytes from a growing buffer that it refills from a descriptor in large reads, or from
 * a private copy of in-memory data, never past a byte limit. parseFitsHeader pulls one card at a
 * time until END or the end of the stream. It passes COMMENT and HISTORY cards to noteHistory and
 * every other card to addCard. FitsHeader stores the raw text with a packed keyword and only
 * parses and types a card inside find, so a malformed card costs nothing until someone asks for
 * it.
 */
#include "fits/header.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <unistd.h>

#include "core/os_error.h"
#include "core/text.h"

namespace fh {

namespace {

// The fixed FITS card length; each next() call in parseFitsHeader asks for exactly this many
// bytes.
constexpr size_t kCard = 80;
// Most headers fit in two or three 2880-byte blocks; read a little more than that at first.
constexpr size_t kFirstRead = 4 * 2880;
// Growth step for reads after the first one; the buffer extends by at least this much per read.
constexpr size_t kChunk = 16384;

// Packs a keyword of 1 to 8 characters into one number; 0 for anything a card cannot name.
uint64_t packKeyword(std::string_view k) {
    // A keyword longer than 8 characters cannot be packed into 64 bits, so 0 doubles as "no key"
    // for both empty and too-long names.
    if (k.empty() || k.size() > 8) return 0;
    uint64_t v = 0;
    // Big-endian packing keeps the first character in the highest byte, e.g. "AB" becomes 0x4142.
    for (char c : k) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

std::string unpackKeyword(uint64_t key) {
    std::string out;
    // Peels bytes from the low end and prepends each, reversing packKeyword; no zero bytes can
    // occur inside because card keywords are printable.
    for (; key; key >>= 8) out.insert(out.begin(), static_cast<char>(key & 0xff));
    return out;
}

// Converts a real to int64 by truncation toward zero, mapping NaN to 0 and saturating at the int64
// range so the cast is never undefined; 1234.9 gives 1234, -1e30 gives the minimum.
int64_t truncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

}  // namespace

// The reader writes into the caller's buffer and only tracks its own used length in end_, so a
// reused buffer keeps its capacity between files.
ByteReader::ByteReader(int fd, std::string_view path, size_t limit, std::string& buffer)
    : fd_(fd), path_(path), limit_(limit), buf_(buffer), firstRead_(kFirstRead) {}

// own_ is declared before buf_, so it is already built when buf_ binds to it; fileEnded_ starts
// true, so fill never calls read on the unset descriptor.
ByteReader::ByteReader(std::string_view data, size_t limit)
    : limit_(limit), own_(data), buf_(own_), end_(own_.size()), firstRead_(kFirstRead), fileEnded_(true) {}

// Reading never goes past limit_, so want is clamped first; a request beyond the limit is
// satisfied once the limit is buffered.
Status ByteReader::fill(size_t want) {
    want = std::min(want, limit_);
    while (!fileEnded_ && end_ < want) {
        // The first read asks for firstRead_ bytes and later reads ask for kChunk more, but always
        // at least want and never more than limit_; e.g. with a large limit, fill(80) on an empty
        // buffer reads up to 11520 bytes.
        size_t target = std::min(limit_, std::max(want, end_ == 0 ? firstRead_ : end_ + kChunk));
        // Doubling keeps the number of reallocations logarithmic; any pointer handed out by next()
        // is invalid after a resize.
        if (buf_.size() < target) buf_.resize(std::max(target, buf_.size() * 2));
        ssize_t n = ::read(fd_, buf_.data() + end_, target - end_);
        if (n < 0) {
            // A signal interrupting read is retried rather than reported.
            if (errno == EINTR) continue;
            return fail(pathErrorText("read", std::string(path_), errno));
        }
        // A zero-byte read marks the end of the file, which stops the loop even if fewer than want
        // bytes arrived.
        if (n == 0) fileEnded_ = true;
        end_ += static_cast<size_t>(n);
    }
    return {};
}

// The returned pointer stays valid only until a later call grows the buffer.
Result<size_t> ByteReader::next(size_t n, const char*& out) {
    // Only asks fill for more when the buffer lacks n bytes past pos_.
    if (end_ - pos_ < n) {
        if (auto ok = fill(pos_ + n); !ok) return fail(ok.error());
    }
    // Clamping both ends to limit_ matters after setLimit lowers the limit below what is already
    // buffered; pos_ never exceeds end_, so this cannot underflow.
    size_t available = std::min(end_, limit_) - std::min(pos_, limit_);
    size_t got = std::min(n, available);
    out = buf_.data() + pos_;
    pos_ += got;
    return got;
}

Status ByteReader::bufferUpTo(size_t total) { return fill(total); }

// The keyword a card would be filed under: its leading [A-Z0-9_-]{1,8} when "=" follows
// (after blanks); 0 when the card cannot match the card grammar.
static uint64_t cardKey(std::string_view card) {
    // Scans at most 9 keyword characters so that a ninth one can be detected and the card rejected
    // as too long.
    size_t k = 0;
    while (k < card.size() && k < 9 && ((card[k] >= 'A' && card[k] <= 'Z') || (card[k] >= '0' && card[k] <= '9') ||
                                        card[k] == '_' || card[k] == '-'))
        ++k;
    if (k == 0 || k > 8) return 0;
    return packKeyword(card.substr(0, k));
}

// Cards whose leading characters cannot form a keyword are dropped here; whether the rest of the
// card is valid is decided later by matchCard.
void FitsHeader::addCard(std::string_view card) {
    uint64_t key = cardKey(card);
    if (key == 0) return;
    // The offset is the length of cards_ before the append, so each entry points at its own card
    // in the shared text.
    entries_.push_back({key, static_cast<uint32_t>(cards_.size()), static_cast<uint32_t>(card.size())});
    cards_ += card;
}

// Walks entries newest first so the last card with a keyword wins; a card that fails matchCard is
// skipped and an earlier valid card with the same keyword is used instead.
std::optional<FitsKeyValue> FitsHeader::find(std::string_view keyword) const {
    uint64_t key = packKeyword(keyword);
    if (key == 0) return std::nullopt;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->key != key) continue;
        auto parts = matchCard(std::string_view(cards_).substr(it->off, it->len));
        if (!parts) continue;
        FitsKeyValue v = typeCardValue(parts->value);
        v.comment = std::string(parts->comment);
        return v;
    }
    return std::nullopt;
}

std::optional<FitsKeyValue> FitsHeader::get(std::string_view keyword) const { return find(keyword); }

std::string FitsHeader::GetString(std::string_view keyword, std::string_view def) const {
    auto v = find(keyword);
    if (!v) return std::string(def);
    switch (v->kind) {
        // Text values come back as their text; other kinds are rendered, e.g. a logical T gives
        // "true".
        case FitsKeyValue::Kind::Text: return std::move(v->text);
        case FitsKeyValue::Kind::Integer: return std::to_string(v->integer);
        case FitsKeyValue::Kind::Real: return formatFloat(v->real);
        case FitsKeyValue::Kind::Logical: return v->logical ? "true" : "false";
    }
    return std::string(def);
}

double FitsHeader::GetFloat(std::string_view keyword, double def) const {
    auto v = find(keyword);
    if (!v) return def;
    switch (v->kind) {
        case FitsKeyValue::Kind::Text: {
            double d = 0;
            // Text is parsed as a number, e.g. '2.5' gives 2.5; unparsable text and logicals fall
            // back to def.
            return parseFloat64(v->text, d) ? d : def;
        }
        case FitsKeyValue::Kind::Integer: return static_cast<double>(v->integer);
        case FitsKeyValue::Kind::Real: return v->real;
        case FitsKeyValue::Kind::Logical: return def;
    }
    return def;
}

int64_t FitsHeader::GetInt(std::string_view keyword, int64_t def) const {
    auto v = find(keyword);
    if (!v) return def;
    switch (v->kind) {
        case FitsKeyValue::Kind::Text: {
            int64_t i = 0;
            return parseInt64(v->text, i) ? i : def;
        }
        case FitsKeyValue::Kind::Integer: return v->integer;
        // Reals truncate toward zero with saturation, e.g. 3.9 gives 3.
        case FitsKeyValue::Kind::Real: return truncateToInt(v->real);
        case FitsKeyValue::Kind::Logical: return def;
    }
    return def;
}

// Keeps the first-seen order using a linear search of seen keys, which is quadratic in the number
// of distinct keywords.
std::vector<std::string> FitsHeader::keywords() const {
    std::vector<std::string> out;
    std::vector<uint64_t> seen;
    for (const auto& e : entries_) {
        if (std::find(seen.begin(), seen.end(), e.key) != seen.end()) continue;
        // A keyword whose cards all fail matchCard is left out, so keywords() and find agree on
        // what exists.
        if (!matchCard(std::string_view(cards_).substr(e.off, e.len))) continue;
        seen.push_back(e.key);
        out.push_back(unpackKeyword(e.key));
    }
    return out;
}

// The flag is sticky: once set, later cards are not examined until clear().
void FitsHeader::noteHistory(std::string_view card) {
    if (mentionsStacking_) return;
    // Stacking programs record their step ("ImageIntegration", "Stacked 40 frames", "Combined
    // with ..."); capture programs write no such history into a raw frame.
    // Compared letter by letter ignoring ASCII case, without copying the card: the header scan
    // reads tens of thousands of frames.
    const std::string_view text = card.substr(8);
    // Only the card's letters are lowered; the step words are already lower case, so "INTEGRATION"
    // matches "integrat".
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::string_view step : {"integrat", "stacked", "stacking", "combined", "combine "})
        for (size_t at = 0; at + step.size() <= text.size() && !mentionsStacking_; ++at)
            mentionsStacking_ = std::equal(step.begin(), step.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                           [&](char s, char t) { return s == lower(t); });
}

// A reader limit that falls on a card boundary looks like a clean end of stream and returns
// success without END; a limit of 100 bytes instead yields one full card, then 20 bytes and the
// unexpected EOF error.
Status parseFitsHeader(ByteReader& reader, FitsHeader& header) {
    header.clear();
    for (bool first = true;; first = false) {
        const char* p = nullptr;
        auto got = reader.next(kCard, p);
        if (!got) return failWrap("error reading FITS header: ", got.error());
        // The end of the stream ends the header, but a stream without a single card (an empty
        // file) holds no header at all.
        if (*got == 0 && first) return fail("error reading FITS header: file is empty");
        // A stream that runs out after at least one card is accepted as a header without END.
        if (*got == 0) return {};
        if (*got < kCard) return fail("error reading FITS header: unexpected EOF");
        std::string_view card(p, kCard);
        while (!card.empty() && card.back() == ' ') card.remove_suffix(1);
        // Trailing blanks are trimmed first, so a card holding only "END" and spaces matches the
        // first test.
        if (card == "END" || card.starts_with("END ")) return {};
        if (card.starts_with("COMMENT ") || card.starts_with("HISTORY ")) {
            header.noteHistory(card);
            continue;
        }
        // Cards not taken by END, COMMENT or HISTORY go to addCard, which keeps only those with a
        // packable keyword.
        header.addCard(card);
    }
}

}  // namespace fh
