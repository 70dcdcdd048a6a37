/*
 * Runs the browser login: browserLogin makes a random state, starts a CallbackServer on a loopback
 * port, opens the login page with the escaped callback address and then polls the server's two
 * one-slot channels until a token arrives, an error arrives or the deadline passes. A received
 * one-time token goes to exchangeToken, which POSTs it, decodes the answer with
 * decodeExchangeAnswer, fills in the address and the time, tries to save the result and returns
 * the API token. loadSavedAuthFull reads the stored login back and rejects one saved for another
 * address or one past its expiry. Progress and non-fatal failures are reported through emitted
 * events, not returned.
 */
#include "api/auth.h"

#include <cerrno>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/callback_listener.h"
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


// The loopback server: one route, results handed over through one-slot queues. Only the
// browser coming back from this login's page is listened to: a request must be a bare GET sent to
// 127.0.0.1 at this port and carry the random state this login put into the callback address.
// Anything else (another local program, a web page that found the port, a forged token of
// someone else's account) is answered 400 and the login goes on waiting.
class CallbackServer {
public:
    // Filled by the listener's connection threads and drained by browserLogin's polling loop.
    Channel<std::string> tokens{1};
    Channel<std::string> errors{1};

    // The handler captures this, so the listener's threads must not outlive the server; listener_
    // is declared last, so it is destroyed first.
    explicit CallbackServer(std::string state)
        : state_(std::move(state)), listener_([this](const CallbackRequest& req) { return answer(req); }) {}

    Result<int> start() {
        auto port = listener_.listen();
        if (!port) return fail(port.error());
        // host_ is set before run starts answering, so answer never compares against an empty
        // Host.
        host_ = "127.0.0.1:" + std::to_string(*port);
        // A listener failure becomes an error in the channel, which ends browserLogin's wait.
        listener_.run([this](const std::string& why) { errors.trySend(why); });
        return port;
    }

private:
    static CallbackAnswer plain(int status, std::string text) {
        return {status, "text/plain; charset=utf-8", std::move(text), {}};
    }

    static bool hasBody(const CallbackRequest& req) {
        // Any Transfer-Encoding counts as a body, while a Content-Length of "0" does not.
        if (req.headers.count("transfer-encoding")) return true;
        const std::string length = req.header("content-length");
        return !length.empty() && length != "0";
    }

    CallbackAnswer answer(const CallbackRequest& req) {
        if (req.method != "GET" || hasBody(req) || req.headers.count("host") != 1 || req.header("host") != host_)
            return plain(400, "The login callback takes a bare GET from the browser");
        if (req.path != "/callback") return plain(404, "Not Found");
        auto state = req.query.equal_range("state");
        // Exactly one state is required, so a duplicated state parameter is refused even when one
        // copy matches.
        if (req.query.count("state") != 1 || !sameSecret(state.first->second, state_))
            return plain(400, "Unknown login request");
        auto token = req.query.find("token");
        if (token == req.query.end() || token->second.empty()) {
            // Only a request that already passed the state check can end the login with this
            // error.
            errors.trySend("callback received without token parameter");
            return plain(400, "Missing token parameter");
        }
        tokens.trySend(token->second);
        return {200, "text/html; charset=utf-8", kSuccessPage, {}};
    }

    const std::string state_;
    std::string host_;  // the Host a browser sends for the callback address
    CallbackListener listener_;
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
    // Any status but 200 fails, with the server's body in the message.
    if (answer->status != 200)
        return fail("token exchange failed (HTTP " + std::to_string(answer->status) + "): " + answer->body);
    auto decoded = decodeExchangeAnswer(answer->body);
    if (!decoded) return fail(decoded.error());
    SavedAuth saved = std::move(*decoded);
    // The address and the save time come from here, not from the server's answer.
    saved.BaseURL = address;
    saved.SavedAt = nowRFC3339();
    // A failed save is only reported; the login still succeeds and returns the token.
    if (auto ok = saveAuth(saved); !ok) emit(events::LoginSaveFailed{ok.error().message()});
    else if (auto path = getAuthFilePath()) emit(events::LoginSaved{*path});
    emit(events::Authenticated{saved.Username});
    return saved.APIToken;
}

}  // namespace

Result<SavedAuth> decodeExchangeAnswer(const std::string& body) {
    SavedAuth saved;
    auto doc = parseJson(body);
    // Each later read runs only while everything before it succeeded, so the error kept is the
    // first one, and a non-object document stops before any member is read.
    Status decoded = doc ? requireObject(*doc) : Status(fail(doc.error()));
    int64_t userID = 0;
    std::string email;
    if (decoded) decoded = readMember(*doc, "apiToken", saved.APIToken);
    if (decoded) decoded = readMember(*doc, "userId", userID);
    if (decoded) decoded = readMember(*doc, "username", saved.Username);
    if (decoded) decoded = readMember(*doc, "email", email);
    if (decoded) decoded = readMember(*doc, "expiresAt", saved.ExpiresAt);
    if (!decoded) return failWrap("failed to parse exchange response: ", decoded.error());
    // An answer that decodes but has an empty apiToken is still rejected.
    if (saved.APIToken.empty()) return fail("server returned empty API token");
    return saved;
}

Result<std::string> browserLogin(const std::string& address, bool insecureSkipVerify, std::chrono::seconds wait) {
    auto state = randomHex(16);
    if (!state) return failWrap("failed to start local callback server: ", state.error());
    CallbackServer server(*state);
    auto port = server.start();
    if (!port) return failWrap("failed to start local callback server: ", port.error());
    // The state rides in the callback's query, and the whole callback is escaped so it stays a
    // single value of the login page's callback parameter.
    std::string callback = "http://127.0.0.1:" + std::to_string(*port) + "/callback?state=" + *state;
    std::string loginURL = address + "/desktop-auth?callback=" + queryEscape(callback);

    emit(events::BrowserLoginStarted{loginURL});
    // A browser that fails to open is not fatal: the login page's address was already emitted, and
    // the wait goes on.
    if (auto ok = openBrowser(loginURL); !ok) emit(events::BrowserOpenFailed{ok.error().message()});
    emit(events::WaitingForLogin{});

    auto deadline = std::chrono::steady_clock::now() + wait;
    std::string token;
    while (true) {
        // Each round checks errors first, then waits up to 50 ms for a token, then checks the
        // deadline, so a 120-second wait ends within about 50 ms of it.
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
    // A missing file is its own error, distinct from one that cannot be read.
    if (!*data) return fail("no saved auth found");
    auto saved = decodeSavedAuth(**data);
    if (!saved) return failWrap("failed to parse auth file: ", saved.error());
    // A token others can read (a copy, an older version's folder) is made owner-only again.
    if (makeOwnerOnly(*path)) emit(events::LoginFileTightened{*path});
    // Permissions are tightened before this check, so even a login saved for another server is
    // made owner-only.
    if (saved->BaseURL != address) return fail("saved auth is for a different server (" + saved->BaseURL + ")");
    if (!saved->ExpiresAt.empty()) {
        // An ExpiresAt that does not parse is treated as not expired.
        if (auto expires = parseRFC3339(saved->ExpiresAt); expires && *expires < now())
            return fail("saved auth token has expired (expired " + saved->ExpiresAt + ")");
    }
    return *saved;
}

Status saveAuth(const SavedAuth& auth) { return writeSavedAuth(auth); }

}  // namespace fh
