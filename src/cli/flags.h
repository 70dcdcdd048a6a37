// A command-line option parser with the conventions users of one-dash tools expect: -name or
// --name, -name=value or -name value, bare booleans and -name=false, parsing stops at the
// first argument that is not an option or after "--".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fh {

// What a shell may offer as an option's value.
struct ValueHint {
    enum class Kind {
        None,    // nothing to offer (a number, a name, a bare switch)
        Folder,  // a folder name
        OneOf,   // one of `words`
        ListOf,  // words from `words`, joined by commas
    };
    Kind kind = Kind::None;
    std::vector<std::string> words;
};

// One option as the help, the manual page and the shell completions show it.
struct FlagDescription {
    std::string name;         // without dashes
    std::string valueWord;    // "" for a switch, else "string", "int" or "float"
    std::string help;
    std::string defaultText;  // as the help shows it; "" when the default is the zero value
    ValueHint hint;
};

class FlagSet {
public:
    enum class Outcome { Ok, Help, Error };

    void addBool(std::string name, bool* target, bool defaultValue, std::string help);
    void addString(std::string name, std::string* target, std::string defaultValue, std::string help);
    void addInt(std::string name, int64_t* target, int64_t defaultValue, std::string help);
    void addFloat(std::string name, double* target, double defaultValue, std::string help);

    // What the shell completions offer for the option's value.
    void setHint(std::string_view name, ValueHint hint);

    // Parses the arguments after the program name. On Error, error() holds the line to show.
    Outcome parse(const std::vector<std::string>& args);

    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::vector<std::string>& positional() const { return positional_; }
    // True when the option was given on the command line, whatever its value.
    [[nodiscard]] bool wasSet(std::string_view name) const { return set_.contains(std::string(name)); }
    // Every option in alphabetical order.
    [[nodiscard]] std::vector<FlagDescription> describe() const;
    // One entry per option in alphabetical order, each ending in a line break.
    [[nodiscard]] std::string defaults() const;

private:
    enum class Kind { Bool, String, Int, Float };
    struct Flag {
        std::string name;
        Kind kind;
        void* target;
        std::string defaultText;  // as the listing shows it
        bool defaultIsZero;
        std::string help;
        ValueHint hint;
    };

    const Flag* find(std::string_view name) const;
    bool setValue(const Flag& flag, const std::string& value);
    bool parseOne(std::vector<std::string>::const_iterator& it, std::vector<std::string>::const_iterator end,
                  Outcome& outcome);

    std::vector<Flag> flags_;
    std::set<std::string> set_;
    std::vector<std::string> positional_;
    std::string error_;
};

}  // namespace fh
