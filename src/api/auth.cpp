#include "api/auth.h"

#include <sys/stat.h>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "api/http.h"
#include "core/events.h"
#include "core/channel.h"
#include "core/files.h"
#include "core/json.h"
#include "core/os_error.h"
#include "core/secret.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"

extern char** environ;

namespace fh {

namespace {

constexpr const char* kSuccessPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Authentication Successful</title>
<style>body { font-family: sans-serif; text-align: center; padding: 60px; }</style>
</head>
<body>
<h1>Authentication Successful</h1>
<p>You can close this tab and return to Corvane Uploader.</p>
</body>
</html>
)";

#if defined(__APPLE__)
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// The loopback server: one route, results handed over through one-slot queues. Only the
// browser coming back from this login's page is listened to: a request must be a bare GET sent to
// 127.0.0.1 at this port and carry the random state this login put into the callback address.
// Anything else (another local program, a web page that found the port, a forged token of
// someone else's account) is answered 400 and the login goes on waiting.
class CallbackServer {
public:
    Channel<std::string> tokens{1};
    Channel<std::string> errors{1};

    explicit CallbackServer(std::string state) : state_(std::move(state)) {}

    Result<int> start() {
        server_.set_keep_alive_max_count(1);
        // Runs before any body is read: a request with a body, chunked or not, is refused unread.
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" && !hasBody(req) && req.get_header_value("Host") == host_)
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 400;
            res.set_content("The login callback takes a bare GET from the browser", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.Get("/callback", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value_count("state") != 1 || !sameSecret(req.get_param_value("state"), state_)) {
                res.status = 400;
                res.set_content("Unknown login request", "text/plain; charset=utf-8");
                return;
            }
            std::string token = req.has_param("token") ? req.get_param_value("token") : "";
            if (token.empty()) {
                res.status = 400;
                res.set_content("Missing token parameter", "text/plain; charset=utf-8");
                errors.trySend("callback received without token parameter");
                return;
            }
            res.status = 200;
            res.set_content(kSuccessPage, "text/html; charset=utf-8");
            tokens.trySend(token);
        });
        int port = server_.bind_to_any_port("127.0.0.1");
        if (port < 0) return fail("listen tcp 127.0.0.1:0: " + errnoText(errno));
        host_ = "127.0.0.1:" + std::to_string(port);
        thread_ = std::thread([this] {
            if (!server_.listen_after_bind() && !stopping_) errors.trySend("callback server error: listener stopped");
        });
        while (!server_.is_running() && thread_.joinable() && !errors.size()) std::this_thread::yield();
        return port;
    }

    ~CallbackServer() {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    static bool hasBody(const httplib::Request& req) {
        if (req.has_header("Transfer-Encoding")) return true;
        const std::string length = req.get_header_value("Content-Length");
        return !length.empty() && length != "0";
    }

    const std::string state_;
    std::string host_;  // the Host a browser sends for the callback address
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

Result<std::string> exchangeToken(const std::string& address, const std::string& oneTime, bool insecure) {
    Json body = Json::object();
    body["token"] = oneTime;
    body["deviceName"] = kProgramName;
    auto encoded = encodeJson(body);
    if (!encoded) return failWrap("failed to marshal exchange request: ", encoded.error());
    // A plain POST: none of the client headers, the HTTP client's own User-Agent.
    HttpRequest request{"POST", address + "/api/auth/exchange", {{"Content-Type", "application/json"}}, *encoded};
    HttpClient client{std::chrono::milliseconds(300000), insecure};
    auto answer = sendRequest(request, client);
    if (!answer) return failWrap("token exchange request failed: ", answer.error());
    if (answer->status != 200)
        return fail("token exchange failed (HTTP " + std::to_string(answer->status) + "): " + answer->body);
    auto decoded = decodeExchangeAnswer(answer->body);
    if (!decoded) return fail(decoded.error());
    SavedAuth saved = std::move(*decoded);
    saved.BaseURL = address;
    saved.SavedAt = nowRFC3339();
    if (auto ok = saveAuth(saved); !ok) emit(events::LoginSaveFailed{ok.error().message()});
    else if (auto path = getAuthFilePath()) emit(events::LoginSaved{*path});
    emit(events::Authenticated{saved.Username});
    return saved.APIToken;
}

}  // namespace

Result<SavedAuth> decodeExchangeAnswer(const std::string& body) {
    SavedAuth saved;
    auto doc = parseJson(body);
    Status decoded = doc ? requireObject(*doc) : Status(fail(doc.error()));
    int64_t userID = 0;
    std::string email;
    if (decoded) decoded = readMember(*doc, "apiToken", saved.APIToken);
    if (decoded) decoded = readMember(*doc, "userId", userID);
    if (decoded) decoded = readMember(*doc, "username", saved.Username);
    if (decoded) decoded = readMember(*doc, "email", email);
    if (decoded) decoded = readMember(*doc, "expiresAt", saved.ExpiresAt);
    if (!decoded) return failWrap("failed to parse exchange response: ", decoded.error());
    if (saved.APIToken.empty()) return fail("server returned empty API token");
    return saved;
}

Status openBrowser(const std::string& url) {
    const char* argv[] = {kOpener, url.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, kOpener, nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) return fail("exec: " + quote(kOpener) + ": " + errnoText(rc));
    // Reap the opener in the background so it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

Result<std::string> browserLogin(const std::string& address, bool insecureSkipVerify, std::chrono::seconds wait) {
    auto state = randomHex(16);
    if (!state) return failWrap("failed to start local callback server: ", state.error());
    CallbackServer server(*state);
    auto port = server.start();
    if (!port) return failWrap("failed to start local callback server: ", port.error());
    std::string callback = "http://127.0.0.1:" + std::to_string(*port) + "/callback?state=" + *state;
    std::string loginURL = address + "/desktop-auth?callback=" + queryEscape(callback);

    emit(events::BrowserLoginStarted{loginURL});
    if (auto ok = openBrowser(loginURL); !ok) emit(events::BrowserOpenFailed{ok.error().message()});
    emit(events::WaitingForLogin{});

    auto deadline = std::chrono::steady_clock::now() + wait;
    std::string token;
    while (true) {
        if (auto e = server.errors.tryReceive()) return fail(*e);
        if (auto t = server.tokens.receiveFor(std::chrono::milliseconds(50))) {
            token = *t;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("authentication timed out after " + std::to_string(wait.count()) + " seconds");
    }
    emit(events::ExchangingToken{});
    return exchangeToken(address, token, insecureSkipVerify);
}

Result<SavedAuth> loadSavedAuthFull(const std::string& address) {
    auto path = getAuthFilePath();
    if (!path) return fail("failed to read auth file: " + path.error().message());
    auto data = readFileIfExists(*path);
    if (!data) return failWrap("failed to read auth file: ", data.error());
    if (!*data) return fail("no saved auth found");
    auto saved = decodeSavedAuth(**data);
    if (!saved) return failWrap("failed to parse auth file: ", saved.error());
    // A token others can read (a copy, an older version's folder) is made owner-only again.
    if (struct stat st {}; ::stat(path->c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(path->c_str(), 0600) == 0)
        emit(events::LoginFileTightened{*path});
    if (saved->BaseURL != address) return fail("saved auth is for a different server (" + saved->BaseURL + ")");
    if (!saved->ExpiresAt.empty()) {
        if (auto expires = parseRFC3339(saved->ExpiresAt); expires && *expires < now())
            return fail("saved auth token has expired (expired " + saved->ExpiresAt + ")");
    }
    return *saved;
}

Status saveAuth(const SavedAuth& auth) { return writeSavedAuth(auth); }

}  // namespace fh
