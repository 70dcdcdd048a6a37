// bash, zsh and fish completion scripts for framehaul, one option table for all three.
#include <string>

#include "docgen.h"

namespace fh::docgen {

namespace {

using Kind = ValueHint::Kind;

std::string joinWords(const std::vector<std::string>& words, const std::string& separator = " ") {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : separator) + w;
    return out;
}

// Options whose value the shell cannot guess (numbers, record names).
std::vector<std::string> optionsWithFreeValues(const std::vector<FlagDescription>& flags) {
    std::vector<std::string> names;
    for (const auto& f : flags)
        if (!f.valueWord.empty() && f.hint.kind == Kind::None) names.push_back(f.name);
    return names;
}

std::vector<std::string> optionsWithHint(const std::vector<FlagDescription>& flags, Kind kind) {
    std::vector<std::string> names;
    for (const auto& f : flags)
        if (f.hint.kind == kind) names.push_back(f.name);
    return names;
}

// Text inside single quotes for sh-like shells: a quote closes, is escaped and reopens.
std::string singleQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string bashCompletion(const std::vector<FlagDescription>& flags) {
    std::vector<std::string> all;
    for (const auto& f : flags) all.push_back(f.name);
    std::string valueCases;
    if (auto folders = optionsWithHint(flags, Kind::Folder); !folders.empty())
        valueCases += "            " + joinWords(folders, "|") +
                      ")\n                __framehaul_folders\n                return ;;\n";
    for (const auto& f : flags) {
        const std::string words = joinWords(f.hint.words);
        if (f.hint.kind == Kind::OneOf)
            valueCases += "            " + f.name + ")\n                mapfile -t COMPREPLY < <(compgen -W " +
                          singleQuoted(words) + " -- \"$cur\")\n                return ;;\n";
        if (f.hint.kind == Kind::ListOf)
            valueCases += "            " + f.name +
                          ")\n                # A comma-separated list: complete its last word.\n"
                          "                local head=${cur%\"${cur##*,}\"}\n"
                          "                mapfile -t COMPREPLY < <(compgen -P \"$head\" -W " +
                          singleQuoted(words) +
                          " -- \"${cur##*,}\")\n"
                          "                compopt -o nospace 2>/dev/null\n                return ;;\n";
    }
    if (auto free = optionsWithFreeValues(flags); !free.empty())
        valueCases += "            " + joinWords(free, "|") + ")\n                return ;;\n";

    return R"(# bash completion for framehaul                             -*- shell-script -*-
# Generated from the program's option table; do not edit.

__framehaul_folders() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

_framehaul() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" i
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits -name=value at "=": the option is then one or two words back.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    # After "--" every word is a folder.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == "--" ]]; then
            __framehaul_folders
            return
        fi
    done
    if [[ $prev == -* ]]; then
        local option=${prev#-}
        option=${option#-}
        case $option in
)" + valueCases +
           R"(        esac
    fi
    if [[ $cur == -* ]]; then
        local dashes=-
        [[ $cur == --* ]] && dashes=--
        mapfile -t COMPREPLY < <(compgen -P "$dashes" -W ')" +
           joinWords(all) + R"(' -- "${cur#"$dashes"}")
        return
    fi
    __framehaul_folders
}
complete -F _framehaul framehaul
)";
}

namespace {

// The explanation inside _arguments' brackets.
std::string zshExplanation(const std::string& help) {
    std::string out;
    for (char c : help) {
        if (c == '[' || c == ']' || c == '\\' || c == ':') out += '\\';
        out += c;
    }
    return out;
}

std::string zshAction(const FlagDescription& f) {
    switch (f.hint.kind) {
        case Kind::Folder: return ":folder:_files -/";
        case Kind::OneOf: return ":" + f.name + ":(" + joinWords(f.hint.words) + ")";
        case Kind::ListOf: return ":" + f.name + ":_sequence compadd - " + joinWords(f.hint.words);
        case Kind::None: break;
    }
    return f.valueWord.empty() ? "" : ":" + f.name + ": ";
}

}  // namespace

std::string zshCompletion(const std::vector<FlagDescription>& flags) {
    std::string out = "#compdef framehaul\n# zsh completion for framehaul. Generated from the program's option table; "
                      "do not edit.\n\n_arguments -S \\\n";
    for (const auto& f : flags) {
        // Both spellings, exclusive of each other; "=" lets the value follow in the same word.
        const std::string eq = f.valueWord.empty() ? "" : "=";
        out += "  '(-" + f.name + " --" + f.name + ")'{-" + f.name + eq + ",--" + f.name + eq + "}" +
               singleQuoted("[" + zshExplanation(f.help) + "]" + zshAction(f)) + " \\\n";
    }
    out += "  '*:folder:_files -/'\n";
    return out;
}

namespace {

// A fish single-quoted string: backslashes and quotes escaped.
std::string fishQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string fishFunctionName(const std::string& option) {
    std::string out = "__framehaul_" + option + "_values";
    for (char& c : out)
        if (c == '-') c = '_';
    return out;
}

}  // namespace

std::string fishCompletion(const std::vector<FlagDescription>& flags) {
    std::string out = "# fish completion for framehaul. Generated from the program's option table; do not edit.\n\n"
                      "# Positional arguments are folders.\n"
                      "complete -c framehaul -f -a '(__fish_complete_directories)'\n\n";
    for (const auto& f : flags) {
        if (f.hint.kind != Kind::ListOf) continue;
        out += "function " + fishFunctionName(f.name) + "\n    printf '%s\\n' " + joinWords(f.hint.words) + "\nend\n";
    }
    for (const auto& f : flags) {
        out += "complete -c framehaul -o " + f.name + " -l " + f.name;
        switch (f.hint.kind) {
            case Kind::Folder: out += " -x -a '(__fish_complete_directories)'"; break;
            case Kind::OneOf: out += " -x -a " + fishQuoted(joinWords(f.hint.words)); break;
            case Kind::ListOf: out += " -x -a '(__fish_complete_list , " + fishFunctionName(f.name) + ")'"; break;
            case Kind::None:
                if (!f.valueWord.empty()) out += " -x";
                break;
        }
        out += " -d " + fishQuoted(f.help) + "\n";
    }
    return out;
}

}  // namespace fh::docgen
