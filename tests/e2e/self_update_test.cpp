// -update end to end on a copy of the built program in a temporary folder (the build itself is
// never run with -update): what is installed, what is refused, and what is left behind.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/devserver.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh {
namespace {

namespace fs = std::filesystem;
// The built program. Tests only copy it and compare against its bytes, so expectUnchanged can tell
// whether the copy in app/ was replaced.
const std::string kBin = FRAMEHAUL_BIN;
// The build the dev server hands out: a shell script that prints a different version line whatever
// its arguments. Running the link after an update therefore shows which file the link now reaches.
const std::string kServed = "#!/bin/sh\necho \"framehaul v1.2.0 (served build)\"\n";
// The uid and gid given to the program, or to the settings folder, in the root-only cases. The
// refusal message is expected to echo this number back.
constexpr uid_t kNobody = 65534;

// Each test gets a fresh temporary home holding a copy of the program under app/, a symlink to it
// that every run goes through, and the file the server will serve under builds/.
class SelfUpdate : public ::testing::Test {
protected:
    test::TempDir home;
    // The dev server writes the requests it received here, passed as --record; requests() reads it
    // back.
    std::string record = home / "received.json";
    std::string program = home / "app/framehaul";
    // Runs always start through this link, so an update must replace the file it points to and
    // leave the link itself a link.
    std::string link = home / "framehaul-link";

    // The order is needed: app/ must exist before the copy, and the copy before the symlink that
    // points at it.
    SelfUpdate() {
        fs::create_directories(home / "app");
        fs::copy_file(kBin, program);
        fs::create_symlink(program, link);
        test::writeFile(home / "builds/fh-1.2.0", kServed);
    }

    // Starts a dev server whose seed publishes `latest` with the given artifacts, serving files
    // from builds/, recording requests, and taking each fault as its own --fault pair. It then
    // stores a login and defaults for that server's url in the test home, so the program runs
    // without asking.
    std::unique_ptr<test::DevServer> serve(const std::string& artifacts, std::vector<std::string> faults = {},
                                           const std::string& latest = "1.2.0") {
        // With kLinuxBuild and the default version this gives a release whose latest is 1.2.0 and
        // whose artifacts hold the entry as returned by onThisPlatform.
        std::string release = R"("release": {"latest": ")" + latest + R"(", "artifacts": {)" + test::onThisPlatform(artifacts) + "}}";
        std::vector<std::string> args{"--seed", test::writeSeed(home.path(), release), "--builds", home / "builds",
                                      "--record", record};
        for (auto& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        auto server = std::make_unique<test::DevServer>(args);
        test::writeStoredLogin(home.path(), server->url());
        test::ensureStoredDefaults(home.path(), server->url());
        return server;
    }
    // HOME and CORVANE_SERVER point the program at the test home and at this server.
    test::ProcessResult run(const test::DevServer& server, std::vector<std::string> args,
                            std::vector<std::string> prefix = {}) {
        args.insert(args.begin(), link);
        // The prefix is inserted after the link, so it ends up in front and wraps the program: the
        // prefix {timeout, -s, KILL, 1} with {-update} runs "timeout -s KILL 1 link -update".
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return test::runProcess(args, {{"HOME", home.path()}, {"CORVANE_SERVER", server.url()}});
    }
    // Lists every entry in app/ other than the program itself, so any file an update left beside
    // the program shows up here.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(home / "app"))
            if (e.path().filename() != "framehaul") out.push_back(e.path().filename());
        return out;
    }
    // Parses the whole record file each call; nlohmann::json::parse throws on a missing or
    // non-JSON file, so callers that may run before any request was made check that the file
    // exists first.
    nlohmann::json requests(const std::string& endpoint) {
        auto doc = nlohmann::json::parse(test::readFile(record));
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : doc["requests"])
            if (r["endpoint"] == endpoint) out.push_back(r);
        return out;
    }
    // The context string tags each failure with the case that caused it, since loops call this
    // once per case.
    void expectUnchanged(const std::string& context) {
        EXPECT_EQ(test::readFile(program), test::readFile(kBin)) << context;
        EXPECT_TRUE(leftovers().empty()) << context;
        auto version = test::runProcess({link, "-version"}, {});
        EXPECT_EQ(version.out, "framehaul v1.1.0\n") << context;
    }
};

const std::string kLinuxBuild = R"("linux-amd64": {"file": "fh-1.2.0"})";

TEST_F(SelfUpdate, InstallsTheServedBuildThroughALink) {
    auto server = serve(kLinuxBuild);
    // The output must end with the update lines, so the data folder given here is not scanned.
    auto r = run(*server, {"-update", home / "data"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(test::onThisPlatform("Authenticated as: ada\n\n"
                                                     "  A newer version of framehaul is available: v1.2.0 (you have v1.1.0)\n"
                                                     "  Downloading v1.2.0 for linux-amd64...\n"
                                                     "  Updated to v1.2.0. Re-run framehaul to use it.\n\n")))
        << r.out;
    EXPECT_EQ(test::readFile(program), kServed);
    // The replaced file must keep an executable 0755 mode, or the link could no longer run it.
    EXPECT_EQ(test::fileMode(program), 0755u);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(fs::read_symlink(link), program);
    EXPECT_TRUE(leftovers().empty());
    // Running the link now runs the served script, which proves the link resolves to the replaced
    // file.
    EXPECT_EQ(test::runProcess({link, "-version"}, {}).out, "framehaul v1.2.0 (served build)\n");

    // The token goes to the manifest request only.
    auto manifest = requests("manifest");
    ASSERT_EQ(manifest.size(), 1u);
    EXPECT_EQ(manifest[0]["authorization"], std::string("Bearer ") + test::kSeedToken);
    auto builds = requests("builds");
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0]["authorization"], "");
    // The user agent carries the running version, 1.1.0, not the one being fetched.
    EXPECT_EQ(builds[0]["userAgent"], test::onThisPlatform("framehaul/1.1.0 (linux/amd64)"));
}

TEST_F(SelfUpdate, RefusedDownloadsLeaveTheProgramAsItWas) {
    // 64 hex characters, the length of a sha256 digest, that cannot match the served file.
    std::string wrong(64, 'a');
    struct Case { std::string artifacts; std::vector<std::string> faults; std::string failure; };
    // Every case reaches the download and fails there: a wrong checksum, a 404 from the builds
    // endpoint, and a download cut short.
    for (const auto& c : std::vector<Case>{
             {R"("linux-amd64": {"file": "fh-1.2.0", "sha256": ")" + wrong + "\"}", {},
              "checksum mismatch \u2014 refusing to install (expected " + wrong + ", got "},
             {kLinuxBuild, {"builds=status:404"}, "download failed (HTTP 404) for http://127.0.0.1:"},
             {kLinuxBuild, {"builds=truncate"}, "download interrupted: "},
         }) {
        auto server = serve(c.artifacts, c.faults);
        auto r = run(*server, {"-update"});
        // A refused update still exits with status 0; the failure is reported in the output.
        EXPECT_EQ(r.status, 0) << c.failure;
        EXPECT_NE(r.out.find(test::onThisPlatform("  Downloading v1.2.0 for linux-amd64...\n  Update failed: ") + c.failure), std::string::npos)
            << r.out;
        // The manual address is the server url, then /builds/, then the artifact's file name.
        EXPECT_NE(r.out.find("\n  Download it manually from " + server->url() + "/builds/fh-1.2.0\n\n"),
                  std::string::npos)
            << r.out;
        expectUnchanged(c.failure);
    }
}

TEST_F(SelfUpdate, UpperCaseChecksumIsAccepted) {
    // sha256sum prints the lowercase hex digest first, so its first 64 characters are the digest.
    // It is upper-cased next to show that the comparison ignores case.
    std::string sum = test::runProcess({"/usr/bin/sha256sum", home / "builds/fh-1.2.0"}, {}).out.substr(0, 64);
    for (char& ch : sum) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto server = serve(R"("linux-amd64": {"file": "fh-1.2.0", "sha256": ")" + sum + "\"}");
    auto r = run(*server, {"-update"});
    EXPECT_NE(r.out.find("  Updated to v1.2.0."), std::string::npos) << r.out;
    EXPECT_EQ(test::readFile(program), kServed);
}

TEST_F(SelfUpdate, NothingToInstall) {
    // Only a darwin-arm64 build is published, so nothing matches this platform.
    auto other = serve(R"("darwin-arm64": {"file": "fh-1.2.0"})");
    auto none = run(*other, {"-update"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.ends_with(test::onThisPlatform("  No build is published for linux-amd64 \u2014 update manually.\n\n"))) << none.out;
    expectUnchanged("no build");

    // The latest version equals the running 1.1.0. Serving again rewrites the stored login for the
    // new server's url.
    auto current = serve(kLinuxBuild, {}, "1.1.0");
    auto same = run(*current, {"-update", home / "data"});
    EXPECT_EQ(same.status, 0);
    EXPECT_TRUE(same.out.ends_with("Authenticated as: ada\nframehaul v1.1.0 is up to date.\n")) << same.out;
    EXPECT_EQ(same.out.find("Scanning"), std::string::npos) << "-update does nothing else";
    expectUnchanged("up to date");
}

TEST_F(SelfUpdate, NoAutomaticCheckAgainstOtherServers) {
    auto server = serve(kLinuxBuild);
    auto r = run(*server, {"-list-locations"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A command other than -update must not reach the manifest endpoint. If nothing at all was
    // requested the record file may not exist, hence the check before parsing.
    EXPECT_FALSE(fs::exists(record) && !requests("manifest").empty());
    EXPECT_EQ(r.out.find("newer version"), std::string::npos);
}

// Whoever else can change the program's folder or the program could swap the verified build for
// their own before it first runs: such a folder or program is refused before anything is fetched.
// A sticky folder lets others add files but not replace ours.
TEST_F(SelfUpdate, FoldersAndProgramsOthersCanChangeAreRefused) {
    auto server = serve(kLinuxBuild);
    struct Case { std::string path; unsigned mode; std::string failure; };
    for (const auto& c : std::vector<Case>{
             {home / "app", 0777, "refusing to install into " + home / "app" + ": other users can write to it (mode 0777)"},
             {home / "app", 0775, "refusing to install into " + home / "app" + ": other users can write to it (mode 0775)"},
             {program, 0757, "refusing to replace " + program + ": other users can write to it (mode 0757)"},
         }) {
        // The mode is set only for this run and put back at once, before any expectation, so the
        // next case and expectUnchanged's own run see 0755 again.
        fs::permissions(c.path, fs::perms(c.mode));
        auto r = run(*server, {"-update"});
        fs::permissions(c.path, fs::perms(0755));
        EXPECT_NE(r.out.find("  Update failed: " + c.failure + "\n"), std::string::npos) << r.out;
        // No Downloading line shows the check happens before anything is fetched.
        EXPECT_EQ(r.out.find("Downloading"), std::string::npos);
        expectUnchanged(c.failure);
    }
    if (geteuid() == 0) {  // only root can hand a file to another user
        ASSERT_EQ(lchown(program.c_str(), kNobody, kNobody), 0);
        auto r = run(*server, {"-update"});
        // Ownership returns to root straight after the run, so the later checks read the program
        // as root's own file again.
        ASSERT_EQ(lchown(program.c_str(), 0, 0), 0);
        EXPECT_NE(r.out.find("  Update failed: refusing to replace " + program + ": it belongs to another user (uid 65534)\n"),
                  std::string::npos)
            << r.out;
        expectUnchanged("another user's program");
    }
    // 01777 is world-writable plus the sticky bit; this folder is accepted and the update
    // completes.
    fs::permissions(home / "app", fs::perms(01777));
    auto sticky = run(*server, {"-update"});
    EXPECT_NE(sticky.out.find("  Updated to v1.2.0."), std::string::npos) << sticky.out;
    EXPECT_EQ(test::readFile(program), kServed);
}

// The build arrives into a file without a name: an update killed halfway leaves nothing behind.
TEST_F(SelfUpdate, AKilledUpdateLeavesNothingBehind) {
    // The builds response is delayed 4000 ms while timeout kills the program after 1 second, so
    // the kill lands during the download.
    auto server = serve(kLinuxBuild, {"builds=delay:4000"});
    auto r = run(*server, {"-update"}, {"/usr/bin/timeout", "-s", "KILL", "1"});
    // 137 is 128 + 9, the status timeout reports when it ends the program with SIGKILL.
    EXPECT_EQ(r.status, 137) << r.out << r.err;
    EXPECT_NE(r.out.find(test::onThisPlatform("  Downloading v1.2.0 for linux-amd64...\n")), std::string::npos) << r.out;
    expectUnchanged("killed during the download");
}

// A program folder the user cannot write to. Root writes anywhere whatever the mode bits say,
// so as root the program runs as nobody (with a HOME of its own) instead.
TEST_F(SelfUpdate, UnwritableProgramFolder) {
    auto server = serve(kLinuxBuild);
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // Opening the home folder to 0755 lets uid 65534 reach app/, which stays 0755 and owned by
        // root, so it cannot write there.
        fs::permissions(home.path(), fs::perms(0755));
        // The recursive iterator yields the folder's contents but not the folder itself, which is
        // handed over on its own below.
        for (const auto& e : fs::recursive_directory_iterator(home / ".framehaul"))
            ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(lchown((home / ".framehaul").c_str(), kNobody, kNobody), 0);
        // setpriv sets the real and effective uid and gid to 65534 and drops supplementary groups
        // before running the link.
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    } else {
        // 0555 leaves app/ readable and searchable but not writable for its owner.
        fs::permissions(home / "app", fs::perms(0555));
    }
    auto r = run(*server, {"-update"}, prefix);
    // This is reset in both branches so expectUnchanged runs against a 0755 folder.
    fs::permissions(home / "app", fs::perms(0755));
    EXPECT_EQ(r.status, 0) << r.err;
    // The failure comes from creating the temporary file in app/, named by the .framehaul-update-*
    // pattern, before anything is downloaded.
    EXPECT_NE(r.out.find("  Update failed: cannot write to " + home / "app" + ": open " + home / "app" +
                         "/.framehaul-update-*: permission denied\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Downloading"), std::string::npos);
    expectUnchanged("read-only folder");
}

}  // namespace
}  // namespace fh
