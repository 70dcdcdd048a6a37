// Answers typed at a prompt, read line by line from one buffered stream shared by every
// prompt of a run (so no prompt swallows the next one's answer).
#pragma once

#include <iosfwd>
#include <string>

namespace fh {

struct InputLine {
    std::string text;       // without the line break
    bool complete = false;  // false: input ended before a line break (text may hold a partial line)
};

InputLine readInputLine(std::istream& in);

}  // namespace fh
