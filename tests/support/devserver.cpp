/*
 * Starts the local test server as a child process, reads the address it prints as its first line,
 * and stops it on destruction. The other helpers prepare files a command-line run expects: a seed
 * file for the server, stored defaults and a stored login under a test HOME, and a folder holding
 * a scripted xdg-open. onThisPlatform rewrites platform words in expected text for the build's
 * platform.
 */
#include "support/devserver.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/build_info.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fh::test {

DevServer::DevServer(const std::vector<std::string>& args) {
    int out[2];
    // The pipe is made before fork so the child can write its stdout into it and the parent can
    // read the address.
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv{FRAMEHAUL_DEVSERVER};
    argv.insert(argv.end(), args.begin(), args.end());
    // On an ARM64 binary an emulator may be put in front of it when one is configured.
    argv = throughEmulator(argv);
    std::vector<char*> argp;
    // argp points into argv's strings, which stay alive until execvp runs in the child.
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The server goes when the test process goes, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Only stdout goes into the pipe; the server's stderr stays shared with the test process.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execvp(argp[0], argp.data());
        // If exec fails, _exit ends the child without running the test process's exit handlers or
        // flushing its copied stdio buffers.
        _exit(127);
    }
    // The parent must close its write end, otherwise read would never see end of file if the
    // server exits without printing a line.
    close(out[1]);
    // The first line is the address.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') url_ += c;
    close(out[0]);
    // An empty address means the server exited or could not be started before printing a line.
    if (url_.empty()) throw std::runtime_error("devserver did not start");
}

DevServer::~DevServer() {
    // pid_ is -1 when fork failed, so there is no child to signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waiting reaps the stopped server so no zombie process is left behind.
        waitpid(pid_, &status, 0);
    }
}

std::string onThisPlatform(std::string text) {
    const std::pair<std::string, std::string> swaps[] = {
        {"linux-amd64", build::platformKey}, {"linux/amd64", std::string(build::osName) + "/" + build::archName}};
    for (const auto& [from, to] : swaps)
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

std::string writeSeed(const std::string& dir, const std::string& extra) {
    std::string path = dir + "/seed.json";
    // Extra members follow the equipment list after a comma; an empty string adds nothing, leaving
    // valid JSON either way.
    writeFile(path, std::string(R"({
  "user": {"id": 7, "username": "ada", "email": "ada@example.org"},
  "apiTokens": [")") + kSeedToken + R"("],
  "locations": [
    {"id": 3, "name": "Home", "description": "Backyard pier", "latitude": 48.14, "longitude": 11.58, "altitude": 520, "timezone": "Europe/Berlin"},
    {"id": 4, "name": "Dark Site", "description": "", "latitude": 47.5, "longitude": 12.1, "altitude": 1400, "timezone": "Europe/Berlin"}
  ],
  "equipments": [
    {"id": 11, "name": "Main", "telescope": "Esprit 100ED", "camera": "ZWO ASI2600MM Pro", "focalLength": 550, "pixelSize": 3.76, "sensorWidth": 23.5},
    {"id": 12, "name": "Main", "telescope": "RedCat 51", "camera": "ZWO ASI585MC Pro", "focalLength": 250, "pixelSize": 2.9},
    {"id": 13, "name": "", "telescope": "Alpha", "camera": "Beta"}
  ])" + (extra.empty() ? "" : ",\n  " + extra) + "\n}");
    return path;
}

std::string settingsFolder(const std::string& home, const std::string& server) {
    std::string key;
    std::string host = server.substr(server.find("://") + 3);
    for (char c : host) key += (c == ':' ? '_' : c);
    return home + "/.framehaul/servers/" + key;
}

void ensureStoredDefaults(const std::string& home, const std::string& server) {
    // An empty server stands for production, whose config.json lives directly in ~/.framehaul.
    std::string path = (server.empty() ? home + "/.framehaul" : settingsFolder(home, server)) + "/config.json";
    struct stat st {};
    // An existing config.json is left as it is, so a test that wrote its own settings keeps them.
    if (stat(path.c_str(), &st) == 0) return;
    writeFile(path, R"({"locationId": 0, "locationName": "", "equipmentId": 0, "equipmentName": "", "tutorialShown": true})");
}

void writeStoredLogin(const std::string& home, const std::string& server, const std::string& expiresAt) {
    const std::string path = settingsFolder(home, server) + "/auth.json";
    writeFile(path, std::string("{\"apiToken\": \"") + kSeedToken + "\", \"baseUrl\": \"" + server +
                        "\", \"username\": \"ada\", \"expiresAt\": \"" + expiresAt + "\", \"savedAt\": \"\"}");
    ::chmod(path.c_str(), 0600);  // as the program writes it
}

// The script lands in dir/fakebin and is picked by FH_OPENER_MODE; a mode not handled, such as
// "none", does nothing, and every error inside it is swallowed.
std::string fakeOpenerDir(const std::string& dir) {
    std::string bin = dir + "/fakebin";
    writeFile(bin + "/xdg-open", R"(#!/usr/bin/env python3
import os, sys, urllib.error, urllib.parse, urllib.request
url = sys.argv[1]
mode = os.environ.get("FH_OPENER_MODE", "follow")
try:
    if mode == "follow":
        urllib.request.urlopen(url, timeout=10).read()
    elif mode == "hostile":
        # Before the browser comes back, other local senders try the callback port; what each got
        # back goes to a file, one status a line.
        import http.client
        callback = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)["callback"][0]
        parts = urllib.parse.urlparse(callback)
        state = urllib.parse.parse_qs(parts.query)["state"][0]
        server = url.split("/desktop-auth")[0]
        class NoRedirect(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *args, **kwargs):
                return None
        # A one-time token of another login, as an attacker would get one for their own account.
        try:
            urllib.request.build_opener(NoRedirect).open(server + "/desktop-auth?callback=" +
                urllib.parse.quote("http://127.0.0.1:1/callback", safe=""), timeout=10)
        except urllib.error.HTTPError as e:
            foreign = urllib.parse.parse_qs(urllib.parse.urlparse(e.headers["Location"]).query)["token"][0]
        def status(method, target, headers={}, body=None, chunks=None):
            conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=3)
            try:
                conn.putrequest(method, target, skip_host="Host" in headers)
                for k, v in headers.items():
                    conn.putheader(k, v)
                conn.endheaders()
                if chunks:
                    conn.send(chunks)  # the first chunk of a body that never ends
                return str(conn.getresponse().status)
            except Exception as e:
                return type(e).__name__
            finally:
                conn.close()
        base = parts.path
        results = [
            status("GET", base + "?token=" + foreign),
            status("GET", base + "?state=" + "0" * 32 + "&token=" + foreign),
            status("GET", base + "?state=" + "0" * 32 + "&state=" + state + "&token=" + foreign),
            status("GET", base + "?state=" + state + "&token=" + foreign, {"Host": "evil.example:" + str(parts.port)}),
            status("POST", base + "?state=" + state + "&token=" + foreign, {"Transfer-Encoding": "chunked"},
                   chunks=b"100000\r\n" + b"x" * 65536),
            status("POST", base + "?state=" + state + "&token=" + foreign, {"Content-Length": str(8 << 20)},
                   chunks=b"x" * 65536),
        ]
        open(os.environ["FH_OPENER_OUT"], "w").write(" ".join(results))
        urllib.request.urlopen(url, timeout=10).read()
    elif mode == "notoken":
        callback = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)["callback"][0]
        urllib.request.urlopen(callback, timeout=10).read()
except Exception:
    pass
)");
    // The executable bit lets the script be run directly through its shebang line.
    chmod((bin + "/xdg-open").c_str(), 0755);
    return bin;
}

}  // namespace fh::test
