// One 80-byte header card: splitting it into keyword, raw value and comment, and typing the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fh {

// The parts of a card that has the form KEYWORD = value / comment. Each part is trimmed.
struct CardParts {
    std::string_view keyword;
    std::string_view value;
    std::string_view comment;
    bool hasComment = false;
};

// Matches a card (trailing blanks already removed) against the card grammar:
//   ^([A-Z0-9_-]{1,8})\s*=\s*('(?:[^']|'')*'(?:[^'/][^/]*?)?|[^/]*?)(?:\s*/\s*(.*))?$
// with \s = [\t\n\f\r ] and "." any byte but a line feed. A quoted value runs to its closing
// quote (two quotes in a row stand for one), so a slash inside quotes does not start the
// comment. Nothing when the card does not match (blank, no "=", CONTINUE, HIERARCH, …).
std::optional<CardParts> matchCard(std::string_view card);

// A typed card value.
struct FitsKeyValue {
    enum class Kind : uint8_t { Text, Integer, Real, Logical };
    Kind kind = Kind::Text;
    std::string text;  // Kind::Text
    int64_t integer = 0;
    double real = 0;
    bool logical = false;
    std::string comment;
};

// Types a trimmed raw value: quoted → text; with a full stop → real when it parses; T/F →
// logical; a decimal integer → integer; anything else → the raw text.
FitsKeyValue typeCardValue(std::string_view raw);

// Text of a quoted value: a well-formed FITS string loses its quotes and has '' read as ';
// any other quoted form loses every leading and trailing apostrophe. Then trimmed.
std::string unquoteCardText(std::string_view raw);

// Strict number readers shared by the value typing and the getters.
bool parseFloat64(std::string_view text, double& out);
bool parseInt64(std::string_view text, int64_t& out);

}  // namespace fh
