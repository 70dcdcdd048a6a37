// What each system implements behind the same headers (files, paths and patterns, random
// secrets, SHA-256, the HTTP client and the loopback listener), tested the same way on every
// system: natively on Linux, under wine for Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "api/callback_listener.h"
#include "api/http.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/pattern.h"
#include "core/secret.h"
#include "core/sha256.h"

namespace fh {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, "/"-separated, removed afterwards. Names
// are joined as UTF-8 text: a filesystem path made from narrow text reads it in the C library's
// own encoding, which is not the program's on Windows.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("framehaul-platform-" + *randomHex(6));
    Scratch() { fs::create_directories(root); }
    ~Scratch() { fs::remove_all(root); }
    std::string path(const std::string& name = "") const {
        const std::string base = toForwardSlashes(root.string());
        return name.empty() ? base : base + "/" + name;
    }
};

TEST(PlatformFiles, BytesGoInAndComeOutUnchangedAndReplaceInOneStep) {
    Scratch scratch;
    const std::string file = scratch.path("sub/dir") + "/settings.json";
    ASSERT_TRUE(makeDirs(scratch.path("sub/dir")));
    // Line ends, a ^Z and a NUL: a text-mode C library would change or stop at them.
    const std::string bytes = std::string("line\r\nnext\n\x1a after\0end", 22);
    ASSERT_TRUE(writeFileAtomic(file, bytes, 0600));
    ASSERT_TRUE(writeFileAtomic(file, bytes + "!", 0600));  // over an existing file
    auto read = readFileIfExists(file);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, bytes + "!");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path("sub/dir")), fs::directory_iterator{}), 1)
        << "a temporary file stayed behind";

    auto missing = readFileIfExists(scratch.path("none.json"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto folder = readFileIfExists(scratch.path("sub"));
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message().find("is a directory"), std::string::npos) << folder.error().message();
    EXPECT_EQ(isFolderNoFollow(scratch.path("sub")), std::optional<bool>(true));
    EXPECT_EQ(isFolderNoFollow(file), std::optional<bool>(false));
    EXPECT_FALSE(isFolderNoFollow(scratch.path("none")));
}

TEST(PlatformFiles, OneFileHasOneIdentityWhateverItsName) {
    Scratch scratch;
    ASSERT_TRUE(writeFileAtomic(scratch.path("a.fits"), "a", 0644));
    ASSERT_TRUE(writeFileAtomic(scratch.path("b.fits"), "b", 0644));
    auto idOf = [](const std::string& path) {
        auto fd = openRegularFile(path);
        EXPECT_TRUE(fd) << path;
        uint64_t device = 0, index = 0;
        EXPECT_TRUE(identifyFile(*fd, device, index));
        ::close(*fd);
        return std::pair(device, index);
    };
    EXPECT_EQ(idOf(scratch.path("a.fits")), idOf(scratch.path("a.fits")));
    EXPECT_NE(idOf(scratch.path("a.fits")), idOf(scratch.path("b.fits")));
}

TEST(PlatformPaths, ThisSystemsSeparators) {
    EXPECT_EQ(baseName("/data/m31/M31_0001.fits"), "M31_0001.fits");
    EXPECT_EQ(folderOf("/data/m31/M31_0001.fits"), "/data/m31");
    if (kBackslashSeparates) {
        EXPECT_EQ(baseName("C:\\frames\\m31\\M31_0001.fits"), "M31_0001.fits");
        EXPECT_EQ(folderOf("C:\\frames\\m31\\M31_0001.fits"), "C:\\frames\\m31");
        EXPECT_EQ(toForwardSlashes("C:\\frames\\m31"), "C:/frames/m31");
    } else {
        EXPECT_EQ(baseName("a\\b.fits"), "a\\b.fits");  // a file name may hold "\" here
        EXPECT_EQ(toForwardSlashes("a\\b"), "a\\b");
    }
}

TEST(PlatformPaths, PatternsFindFramesWithThisSystemsSeparators) {
    Scratch scratch;
    ASSERT_TRUE(makeDirs(scratch.path("night/m31")));
    for (const char* name : {"night/m31/a.fits", "night/m31/b.fits", "night/m31/c.txt", "night/m31/\u00e9toile \u2013 \u4e09.fits"})
        ASSERT_TRUE(writeFileAtomic(scratch.path(name), "x", 0644));
    std::string pattern = scratch.path("night/*/*.fits");
    if (kBackslashSeparates)
        for (char& c : pattern)
            if (c == '/') c = '\\';
    auto found = expandPattern(pattern);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ(baseName((*found)[0]), "a.fits");
    EXPECT_EQ(baseName((*found)[1]), "b.fits");
    // A name beyond ASCII comes back as the UTF-8 it was written with, and opens by it.
    EXPECT_EQ(baseName((*found)[2]), "\u00e9toile \u2013 \u4e09.fits");
    auto read = readFileIfExists((*found)[2]);
    ASSERT_TRUE(read && *read) << (*found)[2];
    std::ifstream narrow((*found)[2], std::ios::binary);  // as the star reader opens frames
    EXPECT_TRUE(narrow.good());
}

TEST(PlatformSecrets, RandomHexAndSha256) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto hex = randomHex(16);
        ASSERT_TRUE(hex);
        EXPECT_EQ(hex->size(), 32u);
        EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(*hex);
    }
    EXPECT_EQ(seen.size(), 20u);

    EXPECT_EQ(*sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Streamed in uneven pieces, a million 'a's.
    Sha256 digest;
    const std::string chunk(999, 'a');
    for (int i = 0; i < 1001; ++i) ASSERT_TRUE(digest.update(chunk));
    ASSERT_TRUE(digest.update(std::string(1000000 - 999 * 1001, 'a')));
    EXPECT_EQ(*digest.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The HTTP client against the loopback listener, both of this system.
TEST(PlatformHttp, ClientAndListenerSpeakToEachOther) {
    std::string base;
    CallbackListener listener([&base](const CallbackRequest& request) {
        if (request.path == "/big") return CallbackAnswer{200, "text/plain", std::string(kMaxAnswerBytes + 1, 'x'), {}};
        if (request.path == "/moved") return CallbackAnswer{302, "text/plain", "moved", {{"Location", base + "/here"}}};
        if (request.path == "/elsewhere") {  // the same listener under another name: another server to the client
            const std::string other = "http://localhost:" + base.substr(base.rfind(':') + 1);
            return CallbackAnswer{302, "text/plain", "moved", {{"Location", other + "/here"}}};
        }
        if (request.path == "/here") return CallbackAnswer{200, "text/plain", "auth=" + request.header("authorization"), {}};
        return CallbackAnswer{201, "application/json; charset=utf-8",
                              "{\"path\":\"" + request.path + "\",\"agent\":\"" + request.header("user-agent") + "\"}", {}};
    });
    auto port = listener.listen();
    ASSERT_TRUE(port) << port.error().message();
    base = "http://127.0.0.1:" + std::to_string(*port);
    listener.run(nullptr);
    HttpClient client{std::chrono::milliseconds(10000)};

    auto answer = sendRequest(HttpRequest{"GET", base + "/records?x=1", {{"User-Agent", "framehaul-test"}}, ""}, client);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->contentType, "application/json; charset=utf-8");
    EXPECT_EQ(answer->body, "{\"path\":\"/records\",\"agent\":\"framehaul-test\"}");

    auto big = sendRequest(HttpRequest{"GET", base + "/big", {}, ""}, client);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "Get \"" + base + "/big\": answer larger than 32 MiB");

    std::string streamed;
    auto stream = streamRequest(HttpRequest{"GET", base + "/s", {}, ""}, client, [&](std::string_view piece) -> Status {
        streamed += piece;
        return {};
    });
    EXPECT_EQ(stream.status, 201);
    EXPECT_FALSE(stream.error);
    EXPECT_EQ(streamed, "");  // only a 200 answer's body goes to the sink

    // Redirects: not followed unless asked; followed to http only when that is allowed.
    auto moved = sendRequest(HttpRequest{"GET", base + "/moved", {}, ""}, client);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(moved->status, 302);
    HttpClient following{std::chrono::milliseconds(10000), false, true};
    auto followed = sendRequest(HttpRequest{"GET", base + "/moved", {}, ""}, following);
    ASSERT_TRUE(followed) << followed.error().message();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "auth=");
    // The login goes along to the same server only.
    const std::vector<std::pair<std::string, std::string>> login{{"Authorization", "Bearer secret"}};
    auto same = sendRequest(HttpRequest{"GET", base + "/moved", login, ""}, following);
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_EQ(same->body, "auth=Bearer secret");
    auto away = sendRequest(HttpRequest{"GET", base + "/elsewhere", login, ""}, following);
    ASSERT_TRUE(away) << away.error().message();
    EXPECT_EQ(away->body, "auth=");
    HttpClient httpsOnly{std::chrono::milliseconds(10000), false, true, true};
    auto stopped = streamRequest(HttpRequest{"GET", base + "/moved", {}, ""}, httpsOnly, [](std::string_view) -> Status {
        return fail("no body expected");
    });
    EXPECT_EQ(stopped.status, 302);  // the redirect to plain http is where it ends

    auto refused = sendRequest(HttpRequest{"POST", "http://127.0.0.1:1/x", {}, "{}"}, client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().rfind("Post \"http://127.0.0.1:1/x\": ", 0), 0u) << refused.error().message();
}

}  // namespace
}  // namespace fh
