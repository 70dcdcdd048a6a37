/*
 * Builds requests and turns answers into messages: newRequest checks the URL and adds the client
 * headers, clientFor picks the 300-second client, and the text helpers shape the error and server
 * messages that the transport also uses.
 */
#include "api/http.h"

#include <nlohmann/json.hpp>

#include "api/http_transport.h"
#include "core/build_info.h"
#include "core/json.h"
#include "core/text.h"
#include "core/url.h"

namespace fh {

// "GET" → "Get", the way transport errors name the method.
std::string requestWords(const HttpRequest& request) {
    std::string method = toLowerAscii(request.method);
    // Example: "POST" becomes "post", then "Post".
    if (!method.empty()) method[0] = static_cast<char>(method[0] - 'a' + 'A');
    return method + " " + quote(request.url);
}

std::string answerTooLarge(const HttpRequest& request) {
    // kMaxAnswerBytes >> 20 turns 32 << 20 bytes back into 32.
    return requestWords(request) + ": answer larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";
}

std::string cannotStart(const HttpRequest& request) { return requestWords(request) + ": cannot start the HTTP client"; }

std::string userAgent() {
    return std::string(kProgramName) + "/" + build::appVersion + " (" + build::osName + "/" + build::archName + ")";
}

Result<HttpRequest> newRequest(std::string method, std::string url, std::string body, const Config& config) {
    auto parsed = parseUrl(url);
    // The URL is parsed only so a bad one can be rejected; the request keeps the string as given.
    if (!parsed) return fail("parse " + quote(url) + ": " + parsed.error().message());
    HttpRequest r{std::move(method), std::move(url), {}, std::move(body)};
    r.headers = {{"User-Agent", userAgent()}, {"X-Client-Id", kProgramName}, {"X-Client-Version", build::appVersion}};
    // An empty token adds no Authorization header.
    if (!config.Token.empty()) r.headers.emplace_back("Authorization", "Bearer " + config.Token);
    return r;
}

HttpClient clientFor(const Config& config) { return HttpClient{std::chrono::milliseconds(300000), config.InsecureSkipVerify}; }

Result<APIResponse> decodeAPIResponse(const std::string& body) {
    auto doc = parseJson(body);
    if (!doc) return fail(doc.error());
    APIResponse r;
    // All checks run before any result is looked at, and the first failure in list order is
    // returned, so a non-object body reports that failure first.
    for (auto ok : {requireObject(*doc), readMember(*doc, "success", r.Success), readMember(*doc, "error", r.Error),
                    readMember(*doc, "message", r.Message), readMember(*doc, "timestamp", r.Timestamp)})
        if (!ok) return fail(ok.error());
    return r;
}

std::string serverMessage(const std::string& body) {
    if (auto r = decodeAPIResponse(body); r && !r->Message.empty()) return r->Message;
    std::string_view text = trimSpace(body);
    // Example: a 500-byte body that is not an envelope with a message gives its first 300 bytes
    // plus "... (truncated)".
    if (text.size() <= 300) return std::string(text);
    return std::string(text.substr(0, 300)) + "... (truncated)";
}

std::string authenticationMessage(long status) {
    return "authentication failed (HTTP " + std::to_string(status) +
           "): your token may have expired.\n  \u2192 Re-run with -reset flag or delete ~/.framehaul/auth.json to "
           "re-authenticate";
}

}  // namespace fh
