// Installing framehaul: cmake --install into a temporary prefix, the shell completions exercised
// by the shells themselves, the manual page read by groff and man, and the Debian package built
// by scripts/package, unpacked (never installed) and run.
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/build_info.h"
#include "support/devserver.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

namespace fs = std::filesystem;
// Checks the install layout and packaging from the outside. One cmake --install per suite fills a
// temporary prefix that every Install test reads. Real tools (man, groff, bash, zsh and fish) then
// work on the installed files, and their views are cross-checked against the option names the
// binary itself prints under -h. Package tests find a built .deb in the package folder, read its
// control fields and file list with dpkg-deb, and unpack it into a temporary root to run the
// program there. The binary, build and package paths come from compile-time definitions.
const std::string kBin = FRAMEHAUL_BIN;
const std::string kBuildDir = FRAMEHAUL_BUILD_DIR;
const std::string kPackageDir = FRAMEHAUL_PACKAGE_DIR;

// Runs a script through /bin/sh -c with only the given environment entries and no input.
test::ProcessResult sh(const std::string& script, const std::map<std::string, std::string>& env = {}) {
    return test::runProcess({"/bin/sh", "-c", script}, env);
}

// The option names the program itself lists under -h.
std::set<std::string> programOptions() {
    // The help is read from stderr. The regex keeps lines of two spaces, a dash and a lowercase or
    // hyphenated name, optionally followed by a space and more text. For example, "  -frame-types
    // string" yields "frame-types". Other lines are ignored, and the exit status is not checked.
    auto help = test::runProcess({kBin, "-h"}, {});
    std::set<std::string> names;
    std::regex option("  -([a-z-]+)( .*)?");
    std::smatch m;
    std::istringstream lines(help.err);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, m, option)) names.insert(m[1].str());
    return names;
}

class Install : public ::testing::Test {
protected:
    // Installs once per suite. prefix_ is heap-allocated so the folder outlives each test, and
    // every test reads the same installed tree.
    static void SetUpTestSuite() {
        prefix_ = new test::TempDir();
        auto r = test::runProcess({"cmake", "--install", kBuildDir, "--prefix", prefix_->path()}, {});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // Joins a relative path onto the prefix. Use it only between suite setup and teardown, while
    // prefix_ is non-null.
    static std::string at(const std::string& relative) { return *prefix_ / relative; }
    static inline test::TempDir* prefix_ = nullptr;
};

TEST_F(Install, PutsEveryFileWhereItsReaderLooks) {
    for (const char* file : {"bin/framehaul", "share/man/man1/framehaul.1.gz", "share/bash-completion/completions/framehaul",
                             "share/zsh/site-functions/_framehaul", "share/fish/vendor_completions.d/framehaul.fish",
                             "share/doc/framehaul/copyright"})
        EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
    std::vector<std::string> programs;
    for (const auto& e : fs::directory_iterator(at("bin"))) programs.push_back(e.path().filename());
    // bin must hold framehaul alone.
    EXPECT_EQ(programs, std::vector<std::string>{"framehaul"}) << "the test server and demos stay out";

    auto version = test::runProcess({at("bin/framehaul"), "-version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "framehaul v1.1.0\n");

    // man -w, with MANPATH limited to the prefix, must name the installed compressed page.
    auto man = test::runProcess({"man", "-w", "framehaul"}, {{"MANPATH", at("share/man")}});
    EXPECT_EQ(man.out, at("share/man/man1/framehaul.1.gz") + "\n") << man.err;
    // zsh and fish find the files through their own search paths under the prefix.
    auto zsh = sh("zsh -fc 'fpath=(\"$1\" $fpath); autoload -Uz +X _framehaul && whence -v _framehaul' zsh " +
                  at("share/zsh/site-functions"));
    EXPECT_EQ(zsh.out, "_framehaul is a shell function from " + at("share/zsh/site-functions/_framehaul") + "\n")
        << zsh.err;
    // XDG_DATA_DIRS points fish at the prefix's share folder. HOME keeps fish's per-user files
    // inside the prefix, and PATH makes framehaul a known command.
    auto fish = test::runProcess({"fish", "-c", "complete -C 'framehaul -star-detect '"},
                                 {{"XDG_DATA_DIRS", at("share")},
                                  {"HOME", prefix_->path()},
                                  {"PATH", at("bin") + ":" + std::getenv("PATH")}});
    EXPECT_NE(fish.out.find("overwrite"), std::string::npos) << fish.out << fish.err;
}

TEST_F(Install, TheManualPageIsCleanRoffAndListsEveryOptionWithItsHelp) {
    // -ww turns on all warnings and -z discards the output, so the merged stream holds only
    // warnings and must be empty.
    auto groff = sh("zcat '" + at("share/man/man1/framehaul.1.gz") + "' | groff -man -ww -z 2>&1");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "") << "groff warnings";
    // MANWIDTH=200 keeps long help lines unwrapped, so each can be found as one unbroken string.
    auto page = sh("zcat '" + at("share/man/man1/framehaul.1.gz") + "' | MANWIDTH=200 man -l - 2>/dev/null");
    ASSERT_EQ(page.status, 0);
    for (const auto& name : programOptions())
        EXPECT_NE(page.out.find("-" + name), std::string::npos) << name;
    for (const char* text : {"-frame-types string", "(default \"light\")", "(default 50)", "CORVANE_SERVER", "NO_COLOR",
                             "HTTPS_PROXY", "~/.framehaul/auth.json", "~/.framehaul/preferences.json", "EXIT STATUS",
                             "EXAMPLES", "SHA-256"})
        EXPECT_NE(page.out.find(text), std::string::npos) << text;
    // The help text must appear with its em dash (U+2014) intact.
    EXPECT_NE(page.out.find("Frame types to upload, comma-separated: light, flat, darkflat, dark, bias \u2014 or 'all'"),
              std::string::npos)
        << "the help's own words, dash included";
}

// What bash offers for the words typed so far (the last one being completed).
std::string bashCompletes(const std::string& script, const std::string& cwd, const std::vector<std::string>& words) {
    std::string array;
    for (const auto& w : words) array += " '" + w + "'";
    // COMP_CWORD points at the last word, which is the one being completed. Replies are sorted and
    // each is followed by "|". With no replies, printf still prints one empty line, so the result
    // is "|".
    std::string code = "cd '" + cwd + "' && source '" + script + "' && COMP_WORDS=(" + array +
                       ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _framehaul; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' '|'";
    return test::runProcess({"bash", "--norc", "-c", code}, {}).out;
}

TEST_F(Install, BashCompletesOptionsFixedValuesAndFolders) {
    test::TempDir cwd;
    fs::create_directories(cwd / "Night 1");
    fs::create_directories(cwd / "NGC7000");
    test::writeFile(cwd / "notes.txt", "");
    const std::string script = at("share/bash-completion/completions/framehaul");
    struct Case { std::vector<std::string> words; std::string offered; };
    // bash splits "--star-detect=f" at "=", so "=" arrives as its own word. "light,da" keeps the
    // chosen prefix. Folder options offer "Night 1" and NGC7000 but never notes.txt. -location-id
    // and anything after "--" offer nothing.
    for (const auto& c : std::vector<Case>{
             {{"framehaul", "-star-detect", ""}, "fallback|overwrite|"},
             {{"framehaul", "--star-detect", "=", "f"}, "fallback|"},
             {{"framehaul", "-star-detect", "="}, "fallback|overwrite|"},
             {{"framehaul", "-frame-types", "light,da"}, "light,dark|light,darkflat|"},
             {{"framehaul", "--frame-t"}, "--frame-types|"},
             {{"framehaul", "-list-"}, "-list-equipment|-list-locations|"},
             {{"framehaul", "-dir", "N"}, "NGC7000|Night 1|"},
             {{"framehaul", "-metadata-dir", "Ni"}, "Night 1|"},
             {{"framehaul", "-tui", "NG"}, "NGC7000|"},
             {{"framehaul", "-location-id", ""}, "|"},
             {{"framehaul", "--", "-"}, "|"},
         }) {
        std::string shown;
        for (const auto& w : c.words) shown += w + " ";
        EXPECT_EQ(bashCompletes(script, cwd.path(), c.words), c.offered) << shown;
    }
    // The script must register _framehaul as the completion function for framehaul.
    auto registered = test::runProcess({"bash", "--norc", "-c", "source '" + script + "' && complete -p framehaul"}, {});
    EXPECT_EQ(registered.out, "complete -F _framehaul framehaul\n");
}

TEST_F(Install, EveryShellKnowsEveryOptionOfTheProgram) {
    const auto options = programOptions();
    // A floor on the count, so a help parse that finds few or no options can't let the loop below
    // pass on nothing.
    ASSERT_GE(options.size(), 19u);
    const std::string bashScript = at("share/bash-completion/completions/framehaul");
    const std::string zsh = test::readFile(at("share/zsh/site-functions/_framehaul"));
    const std::string fish = test::readFile(at("share/fish/vendor_completions.d/framehaul.fish"));
    test::TempDir cwd;
    for (const auto& name : options) {
        EXPECT_NE(bashCompletes(bashScript, cwd.path(), {"framehaul", "--" + name}).find("--" + name + "|"),
                  std::string::npos)
            << name;
        // zsh must list each option in its brace form, and fish as a matching pair of short and
        // long names.
        EXPECT_NE(zsh.find("{-" + name), std::string::npos) << name;
        EXPECT_NE(fish.find("-o " + name + " -l " + name + " "), std::string::npos) << name;
    }
    // Pure syntax checks: zsh -n and fish --no-execute parse the files without running them.
    auto zshCheck = test::runProcess({"zsh", "-n", at("share/zsh/site-functions/_framehaul")}, {});
    EXPECT_EQ(zshCheck.status, 0) << zshCheck.err;
    auto fishCheck = test::runProcess({"fish", "--no-execute", at("share/fish/vendor_completions.d/framehaul.fish")}, {});
    EXPECT_EQ(fishCheck.status, 0) << fishCheck.err;

    // complete -C prints each candidate followed by a tab and its description, so each value is
    // searched with a trailing tab.
    auto fishValues = test::runProcess(
        {"fish", "-c",
         "source '" + at("share/fish/vendor_completions.d/framehaul.fish") +
             "'; complete -C 'framehaul --frame-types light,f'; complete -C 'framehaul -star-detect f'"},
        {{"HOME", prefix_->path()}});
    EXPECT_NE(fishValues.out.find("light,flat\t"), std::string::npos) << fishValues.out << fishValues.err;
    EXPECT_NE(fishValues.out.find("fallback\t"), std::string::npos) << fishValues.out;
}

// The package scripts/package builds; scripts/test builds it first and requires it.
class Package : public ::testing::Test {
protected:
    // If several .deb files are present, the last one seen in directory order wins.
    std::string deb;
    test::TempDir root;

    void SetUp() override {
        if (fs::is_directory(kPackageDir))
            for (const auto& e : fs::directory_iterator(kPackageDir))
                if (e.path().extension() == ".deb") deb = e.path();
        if (deb.empty()) {
            // When FRAMEHAUL_REQUIRE_PACKAGE is set, a missing package fails the test instead of
            // skipping it.
            if (std::getenv("FRAMEHAUL_REQUIRE_PACKAGE")) FAIL() << "no package in " << kPackageDir << "; run scripts/package";
            GTEST_SKIP() << "no package in " << kPackageDir << "; run scripts/package";
        }
    }
    std::string field(const std::string& name) {
        // dpkg-deb prints the field's value with a trailing newline, which the expectations
        // include.
        return test::runProcess({"dpkg-deb", "-f", deb, name}, {}).out;
    }
};

TEST_F(Package, CarriesTheProgramsVersionArchitectureAndComputedDependencies) {
    // The file name must start with the package name and version.
    EXPECT_EQ(fs::path(deb).filename().string().rfind("framehaul_1.1.0_", 0), 0u) << deb;
    EXPECT_EQ(field("Package"), "framehaul\n");
    EXPECT_EQ(field("Version"), "1.1.0\n");
    EXPECT_EQ(field("Architecture"), std::string(build::archName) + "\n") << "Debian's name of the build's architecture";
    EXPECT_NE(field("Maintainer"), "\n");
    const std::string depends = field("Depends");
    for (const char* library : {"libcurl4", "libutf8proc", "libssl3", "libc6", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    // The login's loopback listener is the program's own: no web-server library comes along.
    EXPECT_EQ(depends.find("libcpp-httplib"), std::string::npos) << depends;
    auto info = test::runProcess({"dpkg-deb", "-I", deb}, {});
    EXPECT_NE(info.out.find(" Description: upload astrophotography frame metadata to Corvane\n  framehaul reads"),
              std::string::npos)
        << info.out;

    // Each path is matched with its newline, so it must end a listing line. The zsh file lives
    // under vendor-completions here, not site-functions.
    auto contents = test::runProcess({"dpkg-deb", "-c", deb}, {}).out;
    for (const char* file : {"./usr/bin/framehaul", "./usr/share/man/man1/framehaul.1.gz",
                             "./usr/share/bash-completion/completions/framehaul", "./usr/share/zsh/vendor-completions/_framehaul",
                             "./usr/share/fish/vendor_completions.d/framehaul.fish", "./usr/share/doc/framehaul/copyright"})
        EXPECT_NE(contents.find(std::string(file) + "\n"), std::string::npos) << file << "\n" << contents;
    EXPECT_EQ(contents.find("devserver"), std::string::npos);
    EXPECT_EQ(contents.find("docgen"), std::string::npos);
}

TEST_F(Package, ItsProgramRunsAndLeavesUpdatingToThePackageManager) {
    ASSERT_EQ(test::runProcess({"dpkg-deb", "-x", deb, root.path()}, {}).status, 0);
    const std::string program = root / "usr/bin/framehaul";
    auto version = test::runProcess({program, "-version"}, {});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "framehaul v1.1.0\n");

    test::TempDir home;
    // The update artifact is a tiny shell script that the server publishes as version 1.2.0.
    test::writeFile(home / "builds/fh-1.2.0", "#!/bin/sh\necho served\n");
    test::DevServer server({"--seed",
                            test::writeSeed(home.path(), test::onThisPlatform(R"("release": {"latest": "1.2.0", "artifacts": )"
                                                                              R"({"linux-amd64": {"file": "fh-1.2.0"}}})")),
                            "--builds", home / "builds"});
    test::writeStoredLogin(home.path(), server.url());
    // A stored login and stored defaults keep the wizard and browser out of the update run.
    test::ensureStoredDefaults(home.path(), server.url());
    const std::string before = test::readFile(program);
    auto update = test::runProcess({program, "-update"}, {{"HOME", home.path()}, {"CORVANE_SERVER", server.url()}});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_TRUE(update.out.ends_with("  A newer version of framehaul is available: v1.2.0 (you have v1.1.0)\n"
                                     "  This copy was installed from a package; update it with your package manager\n"
                                     "  (for example: sudo apt-get install --only-upgrade framehaul).\n\n"))
        << update.out;
    // The unpacked program must be byte-for-byte unchanged, and no downloaded file may appear
    // beside it.
    EXPECT_EQ(test::readFile(program), before) << "nothing replaced";
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(root / "usr/bin")) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"framehaul"}) << "nothing downloaded beside it";
}

}  // namespace
}  // namespace fh
