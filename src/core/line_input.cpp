/*
 * Reads one line from a shared stream and reports whether it ended with a line break.
 */
#include "core/line_input.h"

#include <istream>

namespace fh {

InputLine readInputLine(std::istream& in) {
    InputLine line;
    if (!in.good()) return line;
    std::getline(in, line.text);
    line.complete = !in.eof() && !in.fail();
    return line;
}

}  // namespace fh
