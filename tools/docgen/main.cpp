// docgen: writes the shell completions and the manual page from the program's option table, so
// that neither can miss or misname an option.
//   docgen bash|zsh|fish OUT
//   docgen man TEMPLATE OUT      (@VERSION@ and @OPTIONS@ in TEMPLATE are filled in)
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/options.h"
#include "core/build_info.h"
#include "docgen.h"

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

int usage() {
    std::cerr << "usage: docgen bash|zsh|fish OUT | docgen man TEMPLATE OUT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    fh::FlagSet flags;
    fh::Options options;
    fh::defineOptions(flags, options);
    const auto table = flags.describe();
    const std::string kind = argv[1];
    std::string text, out = argv[argc - 1];
    if (kind == "bash" && argc == 3) text = fh::docgen::bashCompletion(table);
    else if (kind == "zsh" && argc == 3) text = fh::docgen::zshCompletion(table);
    else if (kind == "fish" && argc == 3) text = fh::docgen::fishCompletion(table);
    else if (kind == "man" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::cerr << "docgen: cannot read " << argv[2] << "\n";
            return 1;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = replaceAll(buffer.str(), "@VERSION@", fh::build::appVersion);
        text = replaceAll(text, "@OPTIONS@\n", fh::docgen::manOptions(table));
    } else {
        return usage();
    }
    if (!writeText(out, text)) {
        std::cerr << "docgen: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
