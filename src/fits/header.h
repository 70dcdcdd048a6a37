// A FITS primary header as a keyword map with typed getters, and the card reader that fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fits/card.h"

namespace fh {

// Bytes from a file (through a buffer, never one system call per card) or from memory, cut at
// a byte limit.
class ByteReader {
public:
    // Reads from an open descriptor into `buffer` (reused between files, so a scan allocates
    // once per worker). The descriptor and buffer stay owned by the caller.
    ByteReader(int fd, std::string_view path, size_t limit, std::string& buffer);
    // Reads from memory.
    explicit ByteReader(std::string_view data, size_t limit = SIZE_MAX);

    // Points `out` at up to n bytes (n ≤ 4096) and returns how many there are: fewer than n only
    // at the end of the stream or the limit. Fails on a read error.
    [[nodiscard]] Result<size_t> next(size_t n, const char*& out);
    // Everything buffered so far from the start of the stream (files are buffered from offset 0).
    [[nodiscard]] std::string_view buffered() const { return {buf_.data(), std::min(end_, limit_)}; }
    // Reads ahead until `total` bytes from the start are buffered or the stream ends.
    [[nodiscard]] Status bufferUpTo(size_t total);
    // Size of the first read from a file (later reads grow the buffer in steps).
    void setFirstRead(size_t bytes) { firstRead_ = bytes; }
    // Moves the byte limit (for example past the header, to the end of a checksum prefix).
    void setLimit(size_t limit) { limit_ = limit; }

private:
    [[nodiscard]] Status fill(size_t want);

    int fd_ = -1;
    std::string_view path_;
    size_t limit_;
    std::string own_;
    std::string& buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t firstRead_;
    bool fileEnded_ = false;
};

// Cards are indexed by keyword as they are read; a value is typed only when it is asked for,
// so a scan that needs a few dozen keywords does not type a hundred.
class FitsHeader {
public:
    // The value of the last card with that keyword.
    [[nodiscard]] std::optional<FitsKeyValue> get(std::string_view keyword) const;
    [[nodiscard]] bool has(std::string_view keyword) const { return find(keyword).has_value(); }

    [[nodiscard]] std::string GetString(std::string_view keyword, std::string_view def) const;
    [[nodiscard]] double GetFloat(std::string_view keyword, double def) const;
    [[nodiscard]] int64_t GetInt(std::string_view keyword, int64_t def) const;

    // Distinct keywords in the order of their first card.
    [[nodiscard]] std::vector<std::string> keywords() const;
    [[nodiscard]] bool empty() const { return keywords().empty(); }

    void clear() {
        entries_.clear();
        cards_.clear();
        mentionsStacking_ = false;
    }
    // Keeps a card (trailing blanks removed; not END, COMMENT or HISTORY) for later lookups.
    void addCard(std::string_view card);
    // Notes a COMMENT or HISTORY card: only whether one names a stacking or integration step.
    void noteHistory(std::string_view card);
    // A COMMENT or HISTORY card named a stacking or integration step.
    [[nodiscard]] bool mentionsStacking() const { return mentionsStacking_; }

private:
    struct Entry {
        uint64_t key;   // the keyword packed into a number
        uint32_t off;   // the card's text in cards_
        uint32_t len;
    };
    [[nodiscard]] std::optional<FitsKeyValue> find(std::string_view keyword) const;

    std::vector<Entry> entries_;  // cards in order; lookups take the last one that matches
    std::string cards_;
    bool mentionsStacking_ = false;
};

// Reads 80-byte cards up to END or the end of the stream into `header` (cleared first).
// A stream that ends inside a card fails with "error reading FITS header: unexpected EOF".
[[nodiscard]] Status parseFitsHeader(ByteReader& reader, FitsHeader& header);

}  // namespace fh
