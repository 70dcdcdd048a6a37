#include "fits/header.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <unistd.h>

#include "core/os_error.h"
#include "core/text.h"

namespace fh {

namespace {

constexpr size_t kCard = 80;
constexpr size_t kChunk = 16384;

// Packs a keyword of 1 to 8 characters into one number; 0 for anything a card cannot name.
uint64_t packKeyword(std::string_view k) {
    if (k.empty() || k.size() > 8) return 0;
    uint64_t v = 0;
    for (char c : k) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

std::string unpackKeyword(uint64_t key) {
    std::string out;
    for (; key; key >>= 8) out.insert(out.begin(), static_cast<char>(key & 0xff));
    return out;
}

int64_t truncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

}  // namespace

ByteReader::ByteReader(int fd, std::string path, size_t limit) : fd_(fd), path_(std::move(path)), limit_(limit) {}

ByteReader::ByteReader(std::string_view data, size_t limit)
    : limit_(limit), buf_(data.substr(0, std::min(limit, data.size()))), end_(buf_.size()), eof_(true) {}

Status ByteReader::fill(size_t want) {
    want = std::min(want, limit_);
    while (!eof_ && end_ < want) {
        size_t target = std::min(limit_, std::max(want, end_ + kChunk));
        if (buf_.size() < target) buf_.resize(std::max(target, buf_.size() * 2));
        ssize_t n = ::read(fd_, buf_.data() + end_, target - end_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(pathErrorText("read", path_, errno));
        }
        if (n == 0) eof_ = true;
        end_ += static_cast<size_t>(n);
        if (end_ >= limit_) eof_ = true;
    }
    return {};
}

Result<size_t> ByteReader::next(size_t n, const char*& out) {
    if (end_ - pos_ < n) {
        if (auto ok = fill(pos_ + n); !ok) return fail(ok.error());
    }
    size_t got = std::min(n, end_ - pos_);
    out = buf_.data() + pos_;
    pos_ += got;
    return got;
}

Status ByteReader::bufferUpTo(size_t total) { return fill(total); }

const FitsHeader::Entry* FitsHeader::find(std::string_view keyword) const {
    uint64_t key = packKeyword(keyword);
    if (key == 0) return nullptr;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

void FitsHeader::add(std::string_view keyword, std::string_view rawValue, std::string_view comment) {
    FitsKeyValue v = typeCardValue(rawValue);
    Entry e{packKeyword(keyword), v.kind, v.logical, v.integer, v.real, 0, 0, 0, 0};
    e.textOff = static_cast<uint32_t>(arena_.size());
    e.textLen = static_cast<uint32_t>(v.text.size());
    arena_ += v.text;
    e.commentOff = static_cast<uint32_t>(arena_.size());
    e.commentLen = static_cast<uint32_t>(comment.size());
    arena_ += comment;
    entries_.push_back(e);
}

std::optional<FitsKeyValue> FitsHeader::get(std::string_view keyword) const {
    const Entry* e = find(keyword);
    if (!e) return std::nullopt;
    FitsKeyValue v;
    v.kind = e->kind;
    v.text = std::string(text(*e));
    v.integer = e->integer;
    v.real = e->real;
    v.logical = e->logical;
    v.comment = std::string(arena_.data() + e->commentOff, e->commentLen);
    return v;
}

std::string FitsHeader::GetString(std::string_view keyword, std::string_view def) const {
    const Entry* e = find(keyword);
    if (!e) return std::string(def);
    switch (e->kind) {
        case FitsKeyValue::Kind::Text: return std::string(text(*e));
        case FitsKeyValue::Kind::Integer: return std::to_string(e->integer);
        case FitsKeyValue::Kind::Real: return formatFloat(e->real);
        case FitsKeyValue::Kind::Logical: return e->logical ? "true" : "false";
    }
    return std::string(def);
}

double FitsHeader::GetFloat(std::string_view keyword, double def) const {
    const Entry* e = find(keyword);
    if (!e) return def;
    switch (e->kind) {
        case FitsKeyValue::Kind::Text: {
            double v = 0;
            return parseFloat64(text(*e), v) ? v : def;
        }
        case FitsKeyValue::Kind::Integer: return static_cast<double>(e->integer);
        case FitsKeyValue::Kind::Real: return e->real;
        case FitsKeyValue::Kind::Logical: return def;
    }
    return def;
}

int64_t FitsHeader::GetInt(std::string_view keyword, int64_t def) const {
    const Entry* e = find(keyword);
    if (!e) return def;
    switch (e->kind) {
        case FitsKeyValue::Kind::Text: {
            int64_t v = 0;
            return parseInt64(text(*e), v) ? v : def;
        }
        case FitsKeyValue::Kind::Integer: return e->integer;
        case FitsKeyValue::Kind::Real: return truncateToInt(e->real);
        case FitsKeyValue::Kind::Logical: return def;
    }
    return def;
}

std::vector<std::string> FitsHeader::keywords() const {
    std::vector<std::string> out;
    std::vector<uint64_t> seen;
    for (const auto& e : entries_) {
        bool dup = false;
        for (uint64_t s : seen) dup = dup || s == e.key;
        if (dup) continue;
        seen.push_back(e.key);
        out.push_back(unpackKeyword(e.key));
    }
    return out;
}

Status parseFitsHeader(ByteReader& reader, FitsHeader& header) {
    header.clear();
    while (true) {
        const char* p = nullptr;
        auto got = reader.next(kCard, p);
        if (!got) return failWrap("error reading FITS header: ", got.error());
        if (*got == 0) return {};
        if (*got < kCard) return fail("error reading FITS header: unexpected EOF");
        std::string_view card(p, kCard);
        while (!card.empty() && card.back() == ' ') card.remove_suffix(1);
        if (card == "END" || card.starts_with("END ")) return {};
        if (card.starts_with("COMMENT ") || card.starts_with("HISTORY ")) continue;
        if (auto parts = matchCard(card)) header.add(parts->keyword, parts->value, parts->comment);
    }
}

}  // namespace fh
