/*
 * Parses one-dash command-line options into variables the caller owns. Each add call stores an
 * untyped pointer in a Flag entry and writes the default into the target at once, so a target
 * holds its default even if parse is never called. parse walks the arguments with parseOne, which
 * converts text through setValue and the parse helpers and records each name set. It stops at the
 * first non-option, after "--", at -help or -h, or at the first error, leaving error_ filled.
 * describe and defaults build the help listing from the same entries, sorted by name.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "core/text.h"

namespace fh {

namespace {

// Only these exact spellings count: "yes" or "TRue" are rejected.
bool parseBool(std::string_view s, bool& out) {
    static const std::vector<std::string_view> yes{"1", "t", "T", "TRUE", "true", "True"};
    static const std::vector<std::string_view> no{"0", "f", "F", "FALSE", "false", "False"};
    // The comma expression stores the value and then reports success.
    if (std::find(yes.begin(), yes.end(), s) != yes.end()) return out = true, true;
    if (std::find(no.begin(), no.end(), s) != no.end()) return out = false, true;
    return false;
}

// A decimal integer with an optional sign; "value out of range" beyond 64 bits.
const char* parseInt(std::string_view s, int64_t& out) {
    std::string_view digits = s;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // A bare sign or a second sign such as "+-5" or "--5" is a parse error.
    if (digits.empty() || digits[0] == '+' || digits[0] == '-') return "parse error";
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Trailing characters are rejected, so "12x" fails, as does "x" with no digits at all.
    if (ptr != digits.data() + digits.size()) return "parse error";
    constexpr uint64_t maxPositive = static_cast<uint64_t>(INT64_MAX);
    // Negatives allow one more: "-9223372036854775808" is accepted while "9223372036854775808" is
    // out of range; digits beyond 64 bits are out of range too.
    if (ec == std::errc::result_out_of_range || magnitude > maxPositive + (negative ? 1 : 0))
        return "value out of range";
    // Subtracting in unsigned arithmetic before the cast yields INT64_MIN for the largest negative
    // magnitude, which negating a signed value could not.
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return nullptr;
}

const char* parseFloat(std::string_view s, double& out) {
    // strtod would skip leading whitespace itself, so surrounding spaces are rejected here first.
    if (s.empty() || isSpace(s.front()) || isSpace(s.back())) return "parse error";
    // Copied because strtod needs a NUL-terminated string and a string_view need not be one.
    std::string text(s);
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return "parse error";
    // ERANGE with a magnitude of at most 1 is underflow: "1e-400" is accepted as its rounded
    // result, while "1e400" is out of range.
    if (errno == ERANGE && (out > 1 || out < -1)) return "value out of range";
    return nullptr;
}

}  // namespace

void FlagSet::addBool(std::string name, bool* target, bool defaultValue, std::string help) {
    *target = defaultValue;
    // A bool's default is treated as zero when it is false, so the help shows a default only for
    // switches that start on.
    flags_.push_back({std::move(name), Kind::Bool, target, defaultValue ? "true" : "false", !defaultValue, std::move(help), {}});
}

void FlagSet::addString(std::string name, std::string* target, std::string defaultValue, std::string help) {
    *target = defaultValue;
    bool zero = defaultValue.empty();
    flags_.push_back({std::move(name), Kind::String, target, quote(defaultValue), zero, std::move(help), {}});
}

void FlagSet::addInt(std::string name, int64_t* target, int64_t defaultValue, std::string help) {
    *target = defaultValue;
    flags_.push_back({std::move(name), Kind::Int, target, std::to_string(defaultValue), defaultValue == 0, std::move(help), {}});
}

void FlagSet::addFloat(std::string name, double* target, double defaultValue, std::string help) {
    *target = defaultValue;
    flags_.push_back({std::move(name), Kind::Float, target, formatFloat(defaultValue), defaultValue == 0, std::move(help), {}});
}

const FlagSet::Flag* FlagSet::find(std::string_view name) const {
    for (const auto& f : flags_)
        if (f.name == name) return &f;
    return nullptr;
}

bool FlagSet::setValue(const Flag& flag, const std::string& value) {
    const char* problem = nullptr;
    switch (flag.kind) {
        case Kind::Bool:
            // Boolean errors have their own wording, without the word "flag".
            if (!parseBool(value, *static_cast<bool*>(flag.target))) {
                error_ = "invalid boolean value " + quote(value) + " for -" + flag.name + ": parse error";
                return false;
            }
            return true;
        case Kind::String: *static_cast<std::string*>(flag.target) = value; return true;
        case Kind::Int: {
            int64_t v = 0;
            problem = parseInt(value, v);
            // On a parse failure the target keeps the value it had.
            if (!problem) *static_cast<int64_t*>(flag.target) = v;
            break;
        }
        case Kind::Float: {
            double v = 0;
            problem = parseFloat(value, v);
            if (!problem) *static_cast<double*>(flag.target) = v;
            break;
        }
    }
    if (problem) {
        error_ = "invalid value " + quote(value) + " for flag -" + flag.name + ": " + problem;
        return false;
    }
    return true;
}

// Handles the option at `it`; false when parsing stops (end of options, help or an error).
bool FlagSet::parseOne(std::vector<std::string>::const_iterator& it, std::vector<std::string>::const_iterator end,
                       Outcome& outcome) {
    const std::string& arg = *it;
    // A lone "-" or any argument without a leading dash ends the options without being consumed;
    // it becomes the first positional argument.
    if (arg.size() < 2 || arg[0] != '-') return false;
    size_t dashes = 1;
    if (arg[1] == '-') {
        dashes = 2;
        if (arg.size() == 2) {  // "--" ends the options and is consumed
            ++it;
            return false;
        }
    }
    std::string name = arg.substr(dashes);
    // Three dashes ("---x") or a name starting with "=" ("-=x") is a syntax error.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
        error_ = "bad flag syntax: " + arg;
        outcome = Outcome::Error;
        return false;
    }
    ++it;
    bool hasValue = false;
    std::string value;
    // The value is everything after the first "=": "-a=b=c" sets a to "b=c", and "-a=" gives an
    // empty value that still counts as given.
    if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
    }
    const Flag* flag = find(name);
    if (!flag) {
        // help and h only ask for help when no option of that name was added; a help outcome
        // leaves error_ untouched.
        if (name == "help" || name == "h") {
            outcome = Outcome::Help;
        } else {
            error_ = "flag provided but not defined: -" + name;
            outcome = Outcome::Error;
        }
        return false;
    }
    if (flag->kind == Kind::Bool) {
        // A bare switch means true, and a switch never takes the next argument: "-v false" sets v
        // and leaves "false" as a positional.
        if (!hasValue) value = "true";
    } else if (!hasValue) {
        if (it == end) {
            error_ = "flag needs an argument: -" + name;
            outcome = Outcome::Error;
            return false;
        }
        // The next argument is taken as the value even when it starts with a dash: "-name -x" sets
        // name to "-x".
        value = *it++;
    }
    if (!setValue(*flag, value)) {
        outcome = Outcome::Error;
        return false;
    }
    // A name is recorded only after its value was stored, so wasSet is false for an option that
    // failed.
    set_.insert(name);
    return true;
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& args) {
    Outcome outcome = Outcome::Ok;
    auto it = args.begin();
    while (it != args.end() && parseOne(it, args.end(), outcome)) {
    }
    // Positional arguments are only collected on Ok; after Help or Error they keep what they had.
    if (outcome == Outcome::Ok) positional_.assign(it, args.end());
    return outcome;
}

void FlagSet::setHint(std::string_view name, ValueHint hint) {
    for (auto& f : flags_)
        if (f.name == name) f.hint = std::move(hint);
}

std::vector<FlagDescription> FlagSet::describe() const {
    std::vector<FlagDescription> out;
    for (const auto& f : flags_) {
        std::string word;
        switch (f.kind) {
            case Kind::Bool: break;
            case Kind::String: word = "string"; break;
            case Kind::Int: word = "int"; break;
            case Kind::Float: word = "float"; break;
        }
        // A zero default is blanked here so defaults() prints no "(default ...)" for it.
        out.push_back({f.name, word, f.help, f.defaultIsZero ? "" : f.defaultText, f.hint});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

std::string FlagSet::defaults() const {
    std::string out;
    for (const auto& f : describe()) {
        std::string line = "  -" + f.name;
        if (!f.valueWord.empty()) line += " " + f.valueWord;
        // The help goes on the same line after a tab only for a one-letter switch ("  -v" is 4
        // characters); any longer entry puts it on the next line, indented.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        line += f.help;
        if (!f.defaultText.empty()) line += " (default " + f.defaultText + ")";
        out += line + "\n";
    }
    return out;
}

}  // namespace fh
