// Terminal input bytes decoded into key names: printable text as itself (" " for the space),
// "enter", "esc", "up", "down", "left", "right", "home", "end", "pgup", "pgdown", "tab",
// "shift+tab", "backspace", "delete", "insert", "ctrl+a" … "ctrl+z", "alt+x".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace termui {

struct KeyMsg {
    std::string key;     // the name, or the characters typed (one) or pasted (any number)
    bool paste = false;  // characters that arrived through bracketed paste
    // True for printable characters (typed or pasted) rather than a named key.
    bool runes = false;
};

// Decodes as many keys as the bytes hold. A trailing lone ESC or an unfinished sequence is left
// in `pending` (the caller waits briefly for more bytes, then calls flushPending).
std::vector<KeyMsg> decodeKeys(std::string_view bytes, std::string& pending);
// What a pending ESC (or unfinished sequence) means when no more bytes come: "esc" and the rest.
std::vector<KeyMsg> flushPending(std::string& pending);

}  // namespace termui
