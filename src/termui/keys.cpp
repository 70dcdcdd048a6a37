/*
 * Turns the bytes a terminal sends into key messages. decodeKeys joins the bytes held from the
 * last call with the new input, then emits named keys, control keys, alt combinations, characters
 * and pasted text. Any unfinished tail is stored back in pending for the next call. flushPending
 * empties pending when no more bytes are awaited, delivering an unfinished paste as it stands or a
 * held ESC as the esc key followed by the rest.
 */
#include "termui/keys.h"

#include <map>

#include "termui/text.h"

namespace termui {

namespace {

const std::map<std::string, std::string>& sequences() {
    // Keys are the bytes after ESC up to and including the final byte, in both the "[" and the "O"
    // forms; ";5" and ";2" mark ctrl and shift arrows.
    static const std::map<std::string, std::string> table{
        {"[A", "up"},      {"[B", "down"},     {"[C", "right"},    {"[D", "left"},     {"OA", "up"},
        {"OB", "down"},    {"OC", "right"},    {"OD", "left"},     {"[H", "home"},     {"[F", "end"},
        {"OH", "home"},    {"OF", "end"},      {"[1~", "home"},    {"[4~", "end"},     {"[7~", "home"},
        {"[8~", "end"},    {"[2~", "insert"},  {"[3~", "delete"},  {"[5~", "pgup"},    {"[6~", "pgdown"},
        {"[Z", "shift+tab"}, {"[1;5A", "ctrl+up"}, {"[1;5B", "ctrl+down"}, {"[1;5C", "ctrl+right"},
        {"[1;5D", "ctrl+left"}, {"[1;2A", "shift+up"}, {"[1;2B", "shift+down"}, {"OP", "f1"}, {"OQ", "f2"},
        {"OR", "f3"},      {"OS", "f4"},
    };
    return table;
}

std::string controlName(unsigned char c) {
    switch (c) {
        case '\r':
        case '\n': return "enter";
        case '\t': return "tab";
        case 0x7f:
        case 0x08: return "backspace";
        case 0x1b: return "esc";
        case 0x00: return "ctrl+@";
        // For example, 0x03 gives 'a' + 2, which is "ctrl+c".
        default: return std::string("ctrl+") + static_cast<char>('a' + c - 1);
    }
}

// Length of a complete CSI/SS3 sequence after ESC at s[0]; 0 when incomplete.
size_t sequenceLength(std::string_view s) {
    if (s.size() < 2) return 0;
    // The "O" form always has exactly one byte after the O.
    if (s[1] == 'O') return s.size() >= 3 ? 3 : 0;
    if (s[1] != '[') return 0;
    // The first byte in 0x40–0x7e ends the sequence; for "\x1b[1;5A", j reaches 5 at 'A' and the
    // length is 6.
    for (size_t j = 2; j < s.size(); ++j)
        if (s[j] >= 0x40 && s[j] <= 0x7e) return j + 1;
    return 0;
}

size_t utf8Length(unsigned char c) {
    // A continuation or invalid lead byte counts as 1, so decoding always moves forward.
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xe) return 3;
    if ((c >> 3) == 0x1e) return 4;
    return 1;
}

}  // namespace

std::vector<KeyMsg> decodeKeys(std::string_view input, std::string& pending) {
    std::string data = pending + std::string(input);
    pending.clear();
    std::vector<KeyMsg> keys;
    std::string_view s = data;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            std::string_view rest = s.substr(i);
            if (rest.starts_with("\x1b[200~")) {  // bracketed paste: everything up to the end marker
                size_t end = rest.find("\x1b[201~");
                if (end == std::string_view::npos) {
                    pending = std::string(rest);
                    return keys;
                }
                // The marker is 6 bytes; the text between the start and end markers is kept, and i
                // moves past the end marker.
                keys.push_back({std::string(rest.substr(6, end - 6)), true, true});
                i += end + 6;
                continue;
            }
            // A lone trailing ESC may be the esc key or the start of a sequence, so it waits for
            // more bytes or for flushPending.
            if (rest.size() == 1) {
                pending = "\x1b";
                return keys;
            }
            if (rest[1] == '[' || rest[1] == 'O') {
                size_t n = sequenceLength(rest);
                if (n == 0) {
                    pending = std::string(rest);
                    return keys;
                }
                auto it = sequences().find(std::string(rest.substr(1, n - 1)));
                // A complete sequence missing from the table is consumed without producing a key.
                if (it != sequences().end()) keys.push_back({it->second});
                i += n;
                continue;
            }
            // Only the first ESC becomes esc; the second is decoded again on the next pass.
            if (rest[1] == 0x1b) {
                keys.push_back({"esc"});
                i += 1;
                continue;
            }
            size_t len = utf8Length(static_cast<unsigned char>(rest[1]));
            keys.push_back({"alt+" + std::string(rest.substr(1, len))});
            i += 1 + len;
            continue;
        }
        // Includes enter, tab and backspace, which controlName names.
        if (c < 0x20 || c == 0x7f) {
            keys.push_back({controlName(c)});
            ++i;
            continue;
        }
        size_t len = utf8Length(c);
        // An incomplete UTF-8 character is held in pending until its remaining bytes arrive.
        if (i + len > s.size()) {
            pending = std::string(s.substr(i));
            return keys;
        }
        std::string ch(s.substr(i, len));
        keys.push_back({ch, false, true});
        i += len;
    }
    return keys;
}

std::vector<KeyMsg> flushPending(std::string& pending) {
    std::vector<KeyMsg> keys;
    if (pending.empty()) return keys;
    std::string rest = pending;
    pending.clear();
    if (rest.starts_with("\x1b[200~")) {  // a paste that never ended: deliver what came
        keys.push_back({rest.substr(6), true, true});
        return keys;
    }
    // A held "\x1b[" gives esc, and then decoding "[" yields the character "[".
    keys.push_back({"esc"});
    if (rest.size() > 1) {
        std::string tail;
        auto more = decodeKeys(std::string_view(rest).substr(1), tail);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    return keys;
}

}  // namespace termui
